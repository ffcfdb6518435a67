#include "workspace/screen/files_page.h"

#include <fmt/format.h>

#include "files/display_paths.h"
#include "kit/theme.h"
#include "search/find_in_project.h"
#include "search_views/find_in_project_view.h"
#include "search_views/quick_open.h"
#include "ui/empty_state.h"
#include "ui/file_icons.h"

namespace workspace {

using gui::Element;
using gui::rem;
using runtime::App;
using runtime::Context;

namespace {

Element any_view(gui::AnyView view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(std::move(view));
    return Element(std::move(node));
}

struct OpenTab {
    std::string display_path;
    std::shared_ptr<FileTab> tab;  // none: no factory could make it
};

// The panel: the search side and the open files' tabs.
struct FilesPanelView {
    std::vector<files::WorkspaceRoot> roots;
    runtime::Entity<search::FindInProject> find;
    std::optional<runtime::Entity<search_views::FindInProjectView>> find_view;
    std::vector<OpenTab> tabs;
    std::optional<std::size_t> active;
    GitMarks marks;
    runtime::Subscription find_observation;
    runtime::Subscription files_changed;

    void open_file_at(const std::string& display_path, std::optional<std::uint32_t> line,
                      std::optional<std::uint32_t> column, gui::Window& window, Context<FilesPanelView>& cx) {
        std::size_t index = tabs.size();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].display_path == display_path) index = i;
        if (index == tabs.size()) {
            auto path = files::resolve_display_path(roots, display_path);
            if (!path) return;
            std::shared_ptr<FileTab> tab;
            if (const auto* factory = cx.app().try_global<FileTabFactory>(); factory && factory->make)
                tab = factory->make(*path, display_path, window, cx.app());
            tabs.push_back({display_path, std::move(tab)});
        }
        active = index;
        if (line && tabs[index].tab) tabs[index].tab->go_to(*line, column, window, cx.app());
        cx.notify();
    }

    Element tab_strip(gui::Window& window, Context<FilesPanelView>& cx) {
        const App& app = cx.app();
        Element strip = gui::div()
                            .id("files-tabs")
                            .flex_row()
                            .flex_none()
                            .items_center()
                            .gap(rem(0.125))
                            .px(rem(0.25))
                            .h(rem(2.25))
                            .border_b(1)
                            .border_color(kit::color(app, "border"))
                            .overflow_x_scroll();
        auto self = cx.weak_entity();
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const std::string& path = tabs[i].display_path;
            auto slash = path.rfind('/');
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            Element tab = gui::div()
                              .id(fmt::format("file-tab-{}", i))
                              .flex_row()
                              .items_center()
                              .gap(rem(0.375))
                              .px(rem(0.5))
                              .h(rem(1.75))
                              .rounded(rem(0.25))
                              .text_xs()
                              .cursor_pointer()
                              .tooltip(path)
                              .on_click([self, i](const gui::ClickEvent&, gui::Window&, App& app) {
                                  (void)self.update(app, [&](FilesPanelView& v, Context<FilesPanelView>& cx) {
                                      if (i < v.tabs.size()) v.active = i;
                                      cx.notify();
                                  });
                              })
                              .child(ui::file_icon(name, 14).flex_none())
                              .child(name);
            if (active == i)
                tab.bg(kit::color(app, "list.active.background"));
            else
                tab.hover(gui::paint().bg(kit::color(app, "list.hover.background")));
            if (tabs[i].tab && tabs[i].tab->has_unsaved_changes(app))
                tab.child(gui::div().size(rem(0.375)).rounded_full().bg(kit::color(app, "foreground")));
            strip.child(std::move(tab));
        }
        (void)window;
        return strip;
    }

    Element render(gui::Window& window, Context<FilesPanelView>& cx) {
        const App& app = cx.app();
        Element side = gui::div()
                           .id("files-side")
                           .flex_col()
                           .flex_none()
                           .w(rem(18))
                           .h_full()
                           .min_h(gui::px(0))
                           .border_r(1)
                           .border_color(kit::color(app, "border"));
        if (find.read(app).search_mode) {
            side.child(gui::view(*find_view));
        } else {
            auto weak_view = find_view->downgrade();
            side.child(gui::div()
                           .id("files-toolbar")
                           .p(rem(0.5))
                           .child(gui::div()
                                      .id("files-search-box")
                                      .flex_row()
                                      .items_center()
                                      .gap(rem(0.375))
                                      .px(rem(0.5))
                                      .h(rem(1.75))
                                      .rounded(rem(0.375))
                                      .border(1)
                                      .border_color(kit::color(app, "border"))
                                      .text_xs()
                                      .text_color(kit::color(app, "muted.foreground"))
                                      .cursor_pointer()
                                      .on_click([weak_view](const gui::ClickEvent&, gui::Window& w, App& app) {
                                          (void)weak_view.update(
                                              app,
                                              [&](search_views::FindInProjectView& v,
                                                  Context<search_views::FindInProjectView>& cx) { v.open(w, cx); });
                                      })
                                      .child(gui::svg("icons/search.svg").size(rem(0.875)))
                                      .child("Search in workspace")));
        }
        Element editor = gui::div().id("files-editor").flex_col().flex_1().min_w(gui::px(0)).h_full();
        if (tabs.empty()) {
            editor.child(gui::div().flex_1().flex_col().justify_center().child(
                ui::EmptyState{.icon = QString("icons/file.svg"),
                               .title = "No file open",
                               .description = "Open a file from the search, quick open or a chat."}
                    .render(window, cx.app())));
        } else {
            editor.child(tab_strip(window, cx));
            const OpenTab& shown = tabs[active.value_or(0)];
            if (shown.tab)
                editor.child(gui::div().flex_1().min_h(gui::px(0)).child(any_view(shown.tab->view())));
            else
                editor.child(gui::div()
                                 .id("files-tab-unavailable")
                                 .p(rem(1))
                                 .text_sm()
                                 .text_color(kit::color(app, "muted.foreground"))
                                 .child(fmt::format("{} cannot be shown here yet.", shown.display_path)));
        }
        return gui::div()
            .id("files-panel")
            .flex_row()
            .size_full()
            .bg(kit::color(app, "background"))
            .text_color(kit::color(app, "foreground"))
            .child(std::move(side))
            .child(std::move(editor));
    }
};

class FilesPanelPage final : public FilesPage {
public:
    explicit FilesPanelPage(runtime::Entity<FilesPanelView> view) : m_view(std::move(view)) {}

    void set_visibility(PageVisibility, App&) override {}
    gui::AnyView view() const override { return gui::AnyView(m_view); }

    std::vector<std::string> open_files(const App& app) const override {
        std::vector<std::string> out;
        for (const auto& t : m_view.read(app).tabs) out.push_back(t.display_path);
        return out;
    }
    std::optional<std::string> active_file(const App& app) const override {
        const auto& v = m_view.read(app);
        if (!v.active || *v.active >= v.tabs.size()) return std::nullopt;
        return v.tabs[*v.active].display_path;
    }
    std::size_t unsaved_files(const App& app) const override {
        std::size_t n = 0;
        for (const auto& t : m_view.read(app).tabs)
            if (t.tab && t.tab->has_unsaved_changes(app)) ++n;
        return n;
    }
    void show_git_marks(GitMarks marks, App& app) override {
        m_view.update(app, [&](FilesPanelView& v, Context<FilesPanelView>&) { v.marks = std::move(marks); });
    }
    bool take_focus(gui::Window& window, App& app) override {
        focus_search(window, app);
        return true;
    }
    void quick_open(gui::Window& window, App& app) override {
        search_views::open_quick_open(window, m_view.read(app).find, opener());
    }
    void go_to_symbol(gui::Window& window, App& app) override {
        auto weak = m_view.downgrade();
        search_views::open_symbol_search(window, m_view.read(app).roots,
                                         [weak](const std::string& path, std::uint32_t line, gui::Window& w, App& app) {
                                             (void)weak.update(app,
                                                               [&](FilesPanelView& v, Context<FilesPanelView>& cx) {
                                                                   v.open_file_at(path, line, std::nullopt, w, cx);
                                                               });
                                         });
    }
    void focus_search(gui::Window& window, App& app) override {
        auto find_view = *m_view.read(app).find_view;
        find_view.update(app, [&](search_views::FindInProjectView& v, Context<search_views::FindInProjectView>& cx) {
            v.set_search_scope(window, cx, std::nullopt);
        });
    }
    void open_file_at(const std::string& display_path, std::optional<std::uint32_t> line,
                      std::optional<std::uint32_t> column, gui::Window& window, App& app) override {
        m_view.update(app, [&](FilesPanelView& v, Context<FilesPanelView>& cx) {
            v.open_file_at(display_path, line, column, window, cx);
        });
    }
    void restore_files(const std::vector<std::string>& open, const std::optional<std::string>& active,
                       gui::Window& window, App& app) override {
        for (const auto& path : open) open_file_at(path, std::nullopt, std::nullopt, window, app);
        if (active) open_file_at(*active, std::nullopt, std::nullopt, window, app);
    }

private:
    search_views::OpenPath opener() const {
        auto weak = m_view.downgrade();
        return [weak](const std::string& path, gui::Window& w, App& app) {
            (void)weak.update(app, [&](FilesPanelView& v, Context<FilesPanelView>& cx) {
                v.open_file_at(path, std::nullopt, std::nullopt, w, cx);
            });
        };
    }

    runtime::Entity<FilesPanelView> m_view;
};

}  // namespace

std::shared_ptr<FilesPage> make_files_page(const PageContext& context, gui::Window&, App& app) {
    std::vector<files::RootFolder> folders;
    for (const auto& path : context.project.user_folders()) folders.push_back({path});
    if (folders.empty() && !context.folder.empty()) folders.push_back({context.folder});
    auto roots = files::make_roots(folders);
    auto find = search::FindInProject::create(app, roots);
    auto view = app.new_entity<FilesPanelView>([&](Context<FilesPanelView>& cx) {
        FilesPanelView v{.roots = roots,
                         .find = find,
                         .find_view = std::nullopt,
                         .tabs = {},
                         .active = std::nullopt,
                         .marks = {},
                         .find_observation = {},
                         .files_changed = {}};
        v.find_observation = cx.observe(find, [](FilesPanelView&, Context<FilesPanelView>& cx) { cx.notify(); });
        auto weak = cx.weak_entity();
        v.find_view = search_views::FindInProjectView::create(
            app, find, [weak](const std::string& path, std::optional<std::uint32_t> line, gui::Window& w, App& app) {
                (void)weak.update(app, [&](FilesPanelView& v, Context<FilesPanelView>& cx) {
                    v.open_file_at(path, line, std::nullopt, w, cx);
                });
            });
        return v;
    });
    if (context.files_changed) {
        // A changed tree makes the next quick open or search list the files again.
        auto subscription = context.files_changed([weak = find.downgrade()](App& app) {
            (void)weak.update(
                app, [](search::FindInProject& f, Context<search::FindInProject>& cx) { f.mark_file_list_stale(cx); });
        });
        view.update(app,
                    [&](FilesPanelView& v, Context<FilesPanelView>&) { v.files_changed = std::move(subscription); });
    }
    return std::make_shared<FilesPanelPage>(view);
}

}  // namespace workspace
