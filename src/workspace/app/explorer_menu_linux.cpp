#include "base/errno_text.h"
#include "platform/path_facts.h"
#include "workspace/app/explorer_menu.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "env/program_lookup.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "ui/logo.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view failure_prefix = "changing the file manager menu failed: ";
// How long the desktop's database tool may take before it is killed.
constexpr auto refresh_time_limit = std::chrono::seconds(5);

fs::path applications_of(const fs::path& data_home) { return data_home / "applications"; }
fs::path entry_of(const fs::path& data_home) {
    return applications_of(data_home) / (std::string(desktop_file_name) + ".desktop");
}
// An icon must be a file the desktop can read; the program's own picture is
// compiled in, so the entry carries a copy of it.
fs::path icon_of(const fs::path& data_home) { return data_home / "icons" / (std::string(desktop_file_name) + ".png"); }

// The escapes of a desktop entry's string values, which its reader undoes
// before it splits a command into arguments.
std::string string_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

base::Result<std::string> utf8_path(const fs::path& path) {
    std::string text = path.string();
    if (!base::is_valid_utf8(text))
        return base::fail(
            fmt::format("The path {} is not UTF-8 text, which a desktop entry cannot hold.", base::lossy_utf8(text)));
    return text;
}

base::Result<void> remove_if_there(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return base::fail(
            fmt::format("The file {} could not be removed: {}.", file.string(), base::errno_text(error.value())));
    return {};
}

// The desktop keeps a cache of which program opens which type; its tool
// rebuilds it for the folder. Without the tool the desktop reads the folder
// itself, so its absence is no failure. It runs in the background, its child
// owned by the job and killed when it outlives its limit.
void refresh_applications(fs::path folder, runtime::App& app) {
    app.background()
        .spawn([folder = std::move(folder)](std::stop_token stop) {
            // A tool of the desktop session, found where the session put it:
            // the program's own environment, not the login shell's.
            const auto program = env::ProgramLookup([](std::string_view name) {
                                     return platform::env_var(name);
                                 }).find_program("update-desktop-database");
            if (!program) return;
            auto child = platform::ChildProcess::spawn({.program = *program,
                                                        .arguments = {"-q", folder.string()},
                                                        .environment = platform::current_environment(),
                                                        .stdout_mode = platform::Stdio::Null,
                                                        .stderr_mode = platform::Stdio::Null});
            if (!child) {
                QM_WARN("{}{}", failure_prefix, child.error().with_causes());
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + refresh_time_limit;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
                auto ended = child->wait_for(std::chrono::milliseconds(100));
                if (!ended) {
                    QM_WARN("{}{}", failure_prefix, ended.error().with_causes());
                    return;
                }
                if (!*ended) continue;
                if (!(*ended)->success())
                    QM_WARN("{}update-desktop-database ended with {}.", failure_prefix, (*ended)->describe());
                return;
            }
            QM_WARN("{}update-desktop-database did not finish within {} seconds.", failure_prefix,
                    refresh_time_limit.count());
            // Dropping the child kills its group and reaps it.
        })
        .detach();
}

base::Result<fs::path> user_data_home() {
    auto home = platform::data_home();
    if (!home) return base::fail("There is no folder for the user's data: neither XDG_DATA_HOME nor HOME is set.");
    return *home;
}

}  // namespace

std::optional<fs::path> explorer_menu_file() {
    auto home = platform::data_home();
    if (!home) return std::nullopt;
    return entry_of(*home);
}

bool explorer_menu_present() {
    auto file = explorer_menu_file();
    return file && platform::path_facts(*file).has_value();
}

std::string desktop_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        // A lone percent sign would begin a field code.
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

base::Result<std::string> desktop_entry_text(const fs::path& exe, const fs::path& icon) {
    const std::string program = QM_TRY(utf8_path(exe));
    const std::string picture = QM_TRY(utf8_path(icon));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quillmarch\n"
        "Exec={} %F\n"
        "Icon={}\n"
        "Terminal=false\n"
        "MimeType={}\n",
        string_value(desktop_exec_argument(program)), string_value(picture), explorer_menu_types);
}

base::Result<fs::path> write_explorer_menu(const fs::path& data_home, const fs::path& exe) {
    const fs::path icon = icon_of(data_home);
    const std::string text = QM_TRY(desktop_entry_text(exe, icon));
    const fs::path folder = applications_of(data_home);
    for (const fs::path& needed : {folder, icon.parent_path()}) QM_TRY(platform::make_folders(needed));
    const QByteArray png = ui::logo_png();
    QM_TRY(platform::replace_file(platform::Unconfined{icon},
                                  std::string_view(png.constData(), static_cast<std::size_t>(png.size()))));
    // The temporary entry starts with a dot and does not end in ".desktop",
    // so that nothing reading the folder takes a half-written one for one.
    QM_TRY(platform::write_file_atomically(platform::Unconfined{entry_of(data_home)}, text,
                                           {.folder_links = platform::FolderLinks::Followed}));
    return folder;
}

base::Result<fs::path> remove_explorer_menu(const fs::path& data_home) {
    QM_TRY(remove_if_there(entry_of(data_home)));
    QM_TRY(remove_if_there(icon_of(data_home)));
    return applications_of(data_home);
}

void set_explorer_menu(bool on, runtime::App& app) {
    auto changed = [on]() -> base::Result<fs::path> {
        const fs::path home = QM_TRY(user_data_home());
        if (!on) return remove_explorer_menu(home);
        const fs::path exe = QM_TRY(platform::current_exe());
        return write_explorer_menu(home, exe);
    }();
    if (!changed) {
        QM_WARN("{}{}", failure_prefix, changed.error().with_causes());
        return;
    }
    refresh_applications(std::move(*changed), app);
}

}  // namespace workspace
