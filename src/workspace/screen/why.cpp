#include "workspace/screen/why.h"

#include <fstream>
#include <system_error>

#include "git/blame.h"
#include "git/file_queries.h"
#include "git/runner.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "store/records.h"
#include "ui/time_labels.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

bool all_zeros(std::string_view hash) { return !hash.empty() && hash.find_first_not_of('0') == std::string_view::npos; }

// The line of a file that git does not track, as the working tree has it.
std::optional<std::string> line_of_file(const fs::path& path, std::uint32_t line) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    for (std::uint32_t n = 1; std::getline(in, text); ++n) {
        if (n == line) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            return text;
        }
    }
    return std::nullopt;
}

bool tracked(const fs::path& root, const std::string& relative) {
    auto listed = git::git_output(root, {"--literal-pathspecs", "ls-files", "--", relative});
    return listed && !listed->empty();
}

}  // namespace

bool paths_nest(const fs::path& a, const fs::path& b) {
    const fs::path x = a.lexically_normal();
    const fs::path y = b.lexically_normal();
    auto xi = x.begin(), yi = y.begin();
    for (; xi != x.end() && yi != y.end(); ++xi, ++yi) {
        // A trailing separator reads as an empty last component.
        if (xi->empty() || yi->empty()) return true;
        if (*xi != *yi) return false;
    }
    return true;
}

base::Result<WhyFacts> why_facts(const store::StoreHandle& store, const store::Project& project, const fs::path& path,
                                 std::uint32_t line, const WhySources& sources) {
    WhyFacts facts{.path = path, .line = line == 0 ? 1 : line};
    const fs::path folder = path.parent_path();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return std::unexpected(base::Error("The file has no folder."));
    auto top = git::repo_root(folder);
    if (!top) return std::unexpected(base::Error("This file is not in a Git repository."));
    facts.root = *top;
    // Both sides through the same links, so that a relative path comes out.
    const fs::path real = fs::weakly_canonical(path, ec);
    const fs::path relative = (ec ? path : real).lexically_relative(facts.root);
    if (relative.empty() || *relative.begin() == "..")
        return std::unexpected(base::Error("The file is outside its repository."));
    facts.relative = relative.generic_string();

    if (!tracked(facts.root, facts.relative)) {
        auto text = line_of_file(path, facts.line);
        if (!text) return std::unexpected(base::Error("Git does not know this line."));
        facts.text = std::move(*text);
    } else {
        auto origin = git::blame_lines(facts.root, facts.relative, facts.line);
        if (!origin || !*origin) return std::unexpected(base::Error("Git does not know this line."));
        facts.text = (*origin)->text;
        if (!all_zeros((*origin)->commit))
            facts.commit = WhyCommit{.hash = (*origin)->commit,
                                     .title = (*origin)->summary,
                                     .author = (*origin)->author,
                                     .author_time = (*origin)->author_time};
    }

    // The newest finished explanation of this change that names the file.
    const std::string subject = facts.commit ? facts.commit->hash : std::string("changes");
    if (auto found = store::explanations_of_file(store, facts.relative)) {
        for (const store::StoredExplanation& e : *found) {
            if (e.root != facts.root.string() || e.subject != subject) continue;
            facts.explanation_id = e.id;
            facts.explanation_title = e.title;
            facts.explanation_markdown = e.markdown;
            break;
        }
    }
    if (sources.chat_of_line)
        facts.chat_id = sources.chat_of_line(store, project, facts.root, facts.relative, facts.line, facts.commit);
    return facts;
}

runtime::Entity<WhyView> WhyView::open(WhyFacts facts, gui::Window& window, runtime::App& app) {
    auto view = app.new_entity<WhyView>([&] { return WhyView{.facts = std::move(facts)}; });
    const std::uint64_t dialog =
        kit::open_dialog(window, kit::Dialog{.id = "why-dialog",
                                             .title = "Why is this here?",
                                             .body = [view](gui::Window&, runtime::App&) { return gui::view(view); },
                                             .width = gui::rem(32)});
    view.update(app, [&](WhyView& v, runtime::Context<WhyView>&) { v.dialog = dialog; });
    return view;
}

void WhyView::ask(WhyViewEvent event, gui::Window& window, runtime::Context<WhyView>& cx) {
    window.close_dialog(dialog);
    cx.emit(std::move(event));
}

gui::Element WhyView::render(gui::Window& window, runtime::Context<WhyView>& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    const auto muted = kit::color(app, "muted.foreground");
    const auto asking = [weak](WhyViewEvent event) {
        return [weak, event = std::move(event)](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            (void)weak.update(a, [&](WhyView& v, runtime::Context<WhyView>& vcx) { v.ask(event, w, vcx); });
        };
    };

    auto body = gui::div().id("why-view").flex_col().gap(gui::rem(0.75));
    body.child(
        gui::div()
            .id("why-line")
            .flex_col()
            .gap(gui::rem(0.25))
            .child(gui::div().text_sm().text_color(muted).child(facts.relative + ":" + std::to_string(facts.line)))
            .child(gui::div()
                       .id("why-line-text")
                       .font_family(kit::active_theme(app).mono_font_family.empty()
                                        ? "monospace"
                                        : kit::active_theme(app).mono_font_family)
                       .text_sm()
                       .truncate()
                       .child(facts.text)));
    if (facts.commit) {
        body.child(
            gui::div()
                .id("why-commit")
                .flex_col()
                .gap(gui::rem(0.125))
                .child(gui::div().id("why-commit-title").child(facts.commit->title))
                .child(gui::div()
                           .id("why-commit-by")
                           .text_sm()
                           .text_color(muted)
                           .child(facts.commit->hash.substr(0, 8) + " \u00b7 " + facts.commit->author + " \u00b7 " +
                                  ui::short_date_label(app.clock(), facts.commit->author_time * 1000))));
    } else {
        body.child(gui::div().id("why-commit").text_sm().text_color(muted).child("This line is not committed yet."));
    }
    body.child(gui::div()
                   .id("why-explanation")
                   .text_sm()
                   .when(!facts.explanation_title, [&](gui::Element& e) { e.text_color(muted); })
                   .child(facts.explanation_title ? "Explained: " + *facts.explanation_title
                                                  : std::string("No explanation of this change yet.")));

    explain::ExplainSubject subject;
    if (facts.commit) subject = explain::CommitSubject{.hash = facts.commit->hash, .title = facts.commit->title};
    auto buttons = gui::div().id("why-buttons").flex_row().flex_wrap().gap(gui::rem(0.5));
    buttons.child(kit::button(window, "why-explain")
                      .label(facts.commit ? "Explain this commit" : "Explain these changes")
                      .on_click(asking(why_event::Explain{subject})));
    if (facts.chat_id)
        buttons.child(kit::button(window, "why-open-chat")
                          .label("Open the chat")
                          .on_click(asking(why_event::OpenSession{*facts.chat_id})));
    buttons.child(kit::button(window, "why-open-file")
                      .label("Open the file")
                      .on_click(asking(why_event::OpenFile{.path = facts.path, .line = facts.line})));
    body.child(std::move(buttons));
    return body;
}

}  // namespace workspace
