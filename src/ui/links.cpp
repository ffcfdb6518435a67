/*
 * Judges by text alone whether a link or a file may be handed to the desktop, and asks the desktop
 * service to show a path. Links are judged by scheme against three allowed ones, files by
 * extension against a list of refused ones, both in lower case. The checks only answer;
 * reveal_path consults neither.
 */
#include "ui/links.h"

#include <algorithm>
#include <array>
#include <string>

#include <QString>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/services.h"

namespace ui {

namespace {

// Kinds that run code, install something or change the system when opened;
// sorted, for the binary search.
constexpr std::array<std::string_view, 67> never_opened = {
    "action",      "app",          "appimage",
    "application", "applescript",  "appref-ms",
    "appx",        "bash",         "bat",
    "chm",         "cmd",          "com",
    "command",     "cpl",          "csh",
    "deb",         "desktop",      "exe",
    "fileloc",     "fish",         "gadget",
    "hta",         "inetloc",      "inf",
    "ins",         "jar",          "jnlp",
    "js",          "jse",          "ksh",
    "lnk",         "mobileconfig", "msc",
    "msi",         "msix",         "msp",
    "pif",         "pkg",          "pl",
    "ps1",         "psm1",         "py",
    "pyw",         "rb",           "reg",
    "rpm",         "scpt",         "scptd",
    "scr",         "sct",          "settingcontent-ms",
    "sh",          "shb",          "terminal",
    "tool",        "url",          "vb",
    "vbe",         "vbs",          "webloc",
    "workflow",    "ws",           "wsc",
    "wsf",         "wsh",          "xll",
    "zsh",
};

}  // namespace

bool is_web_link(std::string_view link) {
    std::size_t colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme = base::ascii_lower(link.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool safe_to_open(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    // A path that ends in a separator has an empty name; like "..", it names a folder.
    if (name.empty() || name == "..") return true;
    // Only the last extension counts: "notes.txt.SH" is refused as "sh", while "run.sh.txt"
    // passes.
    std::filesystem::path extension = name.extension();
    // extension() keeps the dot; a name that begins with its only dot has none.
    if (extension.native().size() <= 1) return true;
    std::string text = base::ascii_lower(base::lossy_utf8(extension.native().substr(1)));
    // The entries are in lower case without the dot, the form the text has here; one written
    // otherwise would never match.
    return !std::binary_search(never_opened.begin(), never_opened.end(), std::string_view(text));
}

// Where characters were replaced, the result no longer names the same file, so it suits handing
// over as text.
std::filesystem::path native_path(const std::filesystem::path& path) {
    return std::filesystem::path(base::lossy_utf8(path.native()));
}

void reveal_path(runtime::App& app, const std::filesystem::path& path) {
    const auto& services = gui::services(app);
    // Without a desktop service the request is dropped silently.
    if (!services.desktop) return;
    services.desktop->reveal_path(QString::fromStdString(native_path(path).native()));
}

}  // namespace ui
