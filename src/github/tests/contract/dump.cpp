// The program's side of the contract check: reads every example reply of
// GitHub's REST description under its record reader, and writes out the
// GraphQL documents it sends (with typical variables) and the bodies its
// writing operations send, for the check against GitHub's schemas.
//
// usage: qm_github_contract_dump REST_OPERATIONS_JSON OUT_JSON

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "github/pulls.h"
#include "github/records.h"
#include "github/search.h"
#include "github/testing/fake_github.h"
#include "github/tests/writing_operations.h"

namespace {

using namespace github;

// Maps a record name from the operations file to its reader; brackets, as in "[User]", mean a list
// of that record. The record read is thrown away and just the error is kept. A name without a row
// here comes back as an error, so an operation naming a new record needs a new row.
base::Result<void> read_as(std::string_view record, const std::string& body) {
    // The readers return results of different types, so this generic lambda reduces them all to
    // success or the error.
    const auto check = [&](auto result) -> base::Result<void> {
        if (!result) return base::fail(result.error());
        return {};
    };
    if (record == "User") return check(read_record<User>(body));
    if (record == "[User]") return check(read_record<std::vector<User>>(body));
    if (record == "CheckRuns") return check(read_record<CheckRuns>(body));
    if (record == "CombinedStatus") return check(read_record<CombinedStatus>(body));
    if (record == "[Annotation]") return check(read_record<std::vector<Annotation>>(body));
    if (record == "PullRequest") return check(read_record<PullRequest>(body));
    if (record == "[PullRequest]") return check(read_record<std::vector<PullRequest>>(body));
    if (record == "[PullFile]") return check(read_record<std::vector<PullFile>>(body));
    if (record == "[Commit]") return check(read_record<std::vector<Commit>>(body));
    if (record == "Compared") return check(read_record<Compared>(body));
    if (record == "Review") return check(read_record<Review>(body));
    if (record == "[Review]") return check(read_record<std::vector<Review>>(body));
    if (record == "ReviewComment") return check(read_record<ReviewComment>(body));
    if (record == "[ReviewComment]") return check(read_record<std::vector<ReviewComment>>(body));
    if (record == "IssueComment") return check(read_record<IssueComment>(body));
    if (record == "[IssueComment]") return check(read_record<std::vector<IssueComment>>(body));
    if (record == "Repository") return check(read_record<Repository>(body));
    if (record == "Issue") return check(read_record<Issue>(body));
    if (record == "[Issue]") return check(read_record<std::vector<Issue>>(body));
    if (record == "Reply") return check(read_record<Reply>(body));
    // The name "json" asks only that the body parses, with no record behind it.
    if (record == "json") return check(base::parse_json(body));
    return base::fail(fmt::format("no reader is named {}", record));
}

base::Json graphql_document(std::string_view query, base::Json variables) {
    return base::Json{{"query", std::string(query)}, {"variables", std::move(variables)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qm_github_contract_dump REST_OPERATIONS_JSON OUT_JSON\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto fixture = base::parse_json(text.str());
    if (!fixture) {
        std::cerr << "the REST operations do not read: " << fixture.error().message() << "\n";
        return 1;
    }
    // Both halves below add to this count and carry on after a failure, so one run names all the
    // mismatches it finds; the exit code is decided at the end.
    int failures = 0;
    std::size_t examples = 0;
    for (const auto& op : (*fixture)["operations"]) {
        const std::string record = op["record"].get<std::string>();
        // An operation with an empty record name has no reader to try, and its examples are left
        // out of the count too.
        if (record.empty()) continue;
        for (const auto& example : op["examples"]) {
            ++examples;
            // The readers take a reply body as text, so the parsed example is written back to text
            // first.
            if (auto read = read_as(record, base::to_json_text(example)); !read) {
                std::cerr << op["method"].get<std::string>() << " " << op["path"].get<std::string>()
                          << ": the example does not read as " << record << ": " << read.error().message() << "\n";
                ++failures;
            }
        }
    }
    std::cout << examples << " example replies read under their records, " << failures << " did not\n";

    base::Json out = base::Json::object();
    // The variables need the names and JSON types the program sends, such as a number for "number"
    // and "n"; the sort term is appended to the search text because it travels inside the query
    // string.
    out["graphql"] = base::Json::array(
        {graphql_document(review_threads_query, {{"owner", "octo"}, {"name", "demo"}, {"number", 12}}),
         graphql_document(resolve_thread_mutation, {{"id", "PRRT_kwDOAbcd1234"}}),
         graphql_document(pull_search_query,
                          {{"q", std::string(search_text(PullSearch::Reviewed)) + " sort:updated-desc"}, {"n", 50}})});

    testing::FakeGitHub gh;
    const GitHubClient client(gh.api_base(), "token");
    const RepoRef repo{"o", "r"};
    base::Json bodies = base::Json::array();
    for (const auto& write : testing::writing_operations()) {
        // The reply is an empty object with status 201, since what matters here is the request the
        // operation sends, not what it reads back.
        gh.on(write.method, write.target, testing::FakeGitHub::json(201, "{}"));
        // A failed operation must be skipped: if it sent nothing, the last recorded request would
        // belong to an earlier operation and be written out under the wrong name.
        if (!write.run(client, repo)) {
            std::cerr << write.name << " failed against the fake\n";
            ++failures;
            continue;
        }
        const auto sent = gh.requests().back();
        // Cuts the query and the API prefix but keeps the slash after it:
        // "/api/v3/repos/o/r/issues?x=1" becomes "/repos/o/r/issues". Without a question mark,
        // find gives npos and substr keeps the whole target.
        std::string path = sent.target.substr(0, sent.target.find('?'));
        path.erase(0, std::string_view("/api/v3").size());
        bodies.push_back({{"name", write.name}, {"method", sent.method}, {"path", path}, {"body", sent.body}});
    }
    out["bodies"] = std::move(bodies);
    // The output is written even after failures; the exit code tells the caller whether to rely on
    // it.
    std::ofstream(argv[2], std::ios::binary) << base::to_json_text_pretty(out) << "\n";
    return failures == 0 ? 0 : 1;
}
