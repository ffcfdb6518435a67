/*
 * Turns a selection in a file into a link to the same lines on the repository's web host. The byte
 * range becomes line numbers; the link is then built from git's answers, the escaped path and an
 * anchor. Host names containing "gitlab" get that site's own path and anchor forms.
 */
#include "code_intel/line_link.h"

#include <fmt/format.h>

#include "base/text.h"
#include "git/branches.h"
#include "git/runner.h"

namespace code_intel {

std::optional<SelectedLines> selected_lines(std::string_view text, std::size_t begin, std::size_t end) {
    // begin is bounded first because std::clamp needs its low bound no greater than its high one;
    // a reversed selection collapses to an empty one.
    begin = std::min(begin, text.size());
    end = std::clamp(end, begin, text.size());
    if (base::is_blank(text.substr(begin, end - begin))) return std::nullopt;
    auto line_of = [&](std::size_t offset) {
        return static_cast<std::uint32_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) +
               1;
    };
    std::uint32_t first = line_of(begin);
    std::uint32_t last = std::max(first, line_of(end == 0 ? 0 : end - 1));
    return SelectedLines{first, last};
}

std::string url_path_escape(std::string_view text) {
    std::string out;
    // One pass, so an added "%" is not escaped again: "a b%" becomes "a%20b%25". "/" stays,
    // keeping the folders apart.
    for (char c : text) {
        switch (c) {
            case ' ':
                out += "%20";
                break;
            case '#':
                out += "%23";
                break;
            case '%':
                out += "%25";
                break;
            case '?':
                out += "%3F";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string line_anchor(std::string_view host, SelectedLines lines) {
    if (lines.first == lines.last) return fmt::format("L{}", lines.first);
    if (host.find("gitlab") != std::string_view::npos) return fmt::format("L{}-{}", lines.first, lines.last);
    return fmt::format("L{}-L{}", lines.first, lines.last);
}

std::optional<std::string> line_link(const std::filesystem::path& root, std::string_view relative,
                                     SelectedLines lines) {
    auto remote = git::main_remote(root);
    if (!remote) return std::nullopt;
    // The root may lie below the repository's top; git then prints its place with a closing slash,
    // such as "sub/", and the relative path is joined straight on.
    auto prefix = git::git_output(root, {"rev-parse", "--show-prefix"});
    auto commit = git::git_output(root, {"rev-parse", "HEAD"});
    if (!prefix || !commit) return std::nullopt;
    std::string path = url_path_escape(std::string(base::trim_unicode_space(*prefix)) + std::string(relative));
    bool gitlab = remote->host.find("gitlab") != std::string::npos;
    return fmt::format("{}://{}/{}/{}/{}/{}/{}#{}", remote->plain_http ? "http" : "https", remote->host, remote->owner,
                       remote->repo, gitlab ? "-/blob" : "blob", base::trim_unicode_space(*commit), path,
                       line_anchor(remote->host, lines));
}

}  // namespace code_intel
