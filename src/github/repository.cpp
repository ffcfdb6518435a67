/*
 * Reads and changes a repository through GitHub's REST interface. Reads return a value or an
 * error, and a missing file is a third outcome of `get_contents`. The writes also need a
 * `WritePass`, and their replies are dropped once the request has succeeded. A file's `sha` from
 * `get_contents` is what `put_contents` takes to replace that file.
 */
#include "github/repository.h"

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"

namespace github {

base::Result<Repository> get_repository(const GitHubClient& client, const RepoRef& repo) {
    // Not built with `repo_path`, which would leave a slash after the name.
    HttpReply reply = QM_TRY(client.get(fmt::format("repos/{}/{}", repo.owner, repo.name), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<Repository>(reply);
}

base::Result<std::string> branch_head(const GitHubClient& client, const RepoRef& repo, std::string_view branch) {
    // The commit id lies at `object.sha` in the reply; a reply of another form ends in the "not
    // found" error below.
    const base::Json reply = QM_TRY(client.get_json(repo_path(repo, fmt::format("git/ref/heads/{}", branch))));
    if (reply.is_object())
        if (auto object = reply.find("object"); object != reply.end() && object->is_object())
            if (auto sha = object->find("sha"); sha != object->end() && sha->is_string())
                return sha->get<std::string>();
    return base::fail(fmt::format("branch {} not found", branch));
}

base::Result<void> create_branch(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                 std::string_view branch, std::string_view sha) {
    base::Json json = base::Json::object();
    // The new ref is named in full, from "refs/" on, while the lookup path in `branch_head` has
    // "git/ref/heads/".
    json["ref"] = fmt::format("refs/heads/{}", branch);
    json["sha"] = std::string(sha);
    QM_TRY(client.send_json<base::Json>(pass, "POST", repo_path(repo, "git/refs"), json));
    return {};
}

base::Result<Contents> contents_of_reply(const base::Json& reply) {
    Contents out;
    std::string encoded;
    if (reply.is_object()) {
        if (auto sha = reply.find("sha"); sha != reply.end() && sha->is_string()) out.sha = sha->get<std::string>();
        if (auto content = reply.find("content"); content != reply.end() && content->is_string())
            encoded = content->get<std::string>();
    }
    std::string compact;
    compact.reserve(encoded.size());
    // GitHub wraps the base64 text in lines, which the strict decoder would not take. Stepping by
    // whole characters removes a space of several bytes entirely.
    for (std::size_t at = 0; at < encoded.size();) {
        const base::Utf8Char c = base::decode_utf8(encoded, at);
        if (!base::is_unicode_space(c.code_point)) compact.append(encoded, at, c.length);
        at += c.length;
    }
    const std::string bytes = QM_TRY(base::base64_decode(compact));
    out.text = base::lossy_utf8(bytes);
    return out;
}

base::Result<std::optional<Contents>> get_contents(const GitHubClient& client, const RepoRef& repo,
                                                   std::string_view path, std::string_view ref) {
    auto reply = client.get_json(repo_path(repo, fmt::format("contents/{}?ref={}", path, ref)));
    if (!reply) {
        // A 404 is recognised by its "(404)" in the error's message, so this test depends on that
        // wording; other errors are passed on.
        if (reply.error().message().find("(404)") != std::string::npos) return std::optional<Contents>{};
        return base::fail(std::move(reply).error());
    }
    Contents contents = QM_TRY(contents_of_reply(*reply));
    return std::optional<Contents>(std::move(contents));
}

base::Result<void> put_contents(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                std::string_view path, std::string_view branch, std::string_view message,
                                std::string_view content, const std::optional<std::string>& old_sha) {
    base::Json json = base::Json::object();
    json["message"] = std::string(message);
    json["content"] = base::base64_encode(content);
    json["branch"] = std::string(branch);
    // GitHub requires the old blob's id to replace a file; for a new file the key is left out.
    if (old_sha) json["sha"] = *old_sha;
    QM_TRY(client.send_json<base::Json>(pass, "PUT", repo_path(repo, fmt::format("contents/{}", path)), json));
    return {};
}

}  // namespace github
