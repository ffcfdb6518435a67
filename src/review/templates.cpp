/*
 * Lays the user's stored changes over the shipped review templates and writes changes back to one
 * JSON setting. Reading runs from the setting text through read_saved to a Saved value, which
 * load_templates merges with a fresh copy of the shipped list; the lookups by id and the choice of
 * the reviewing template work on that merged list. Saving, removing and restoring read the whole
 * Saved value, change it in memory and write it back whole. Nothing is cached between calls, so
 * each one sees the setting as it stands. Parsing is all or nothing: one bad item makes the stored
 * value count as empty.
 */
#include "review/templates.h"

#include <algorithm>

#include <fmt/format.h>
#include <QString>

#include "base/json.h"
#include "base/text.h"
#include "store/settings.h"

namespace review {

namespace {

// The shipped instructions, each without a final line feed.
constexpr std::string_view review_text =
    R"text(Review the change as a careful senior engineer on this team would, against the whole codebase and not just the diff: read the callers of what changed, the tests, the configuration and the documentation it touches.

Look for, most serious first:
- Correctness: wrong behavior, broken edge cases (empty, null, very large, concurrent, unicode, time zones), off-by-one errors, wrong error handling, resource leaks.
- Data: loss or corruption, migrations that cannot be rolled back, writes that are not atomic, races.
- Security: injection, authentication and authorization gaps, secrets in code or logs, unsafe input from users or the network.
- Compatibility: changed APIs, file formats, configuration or behavior that callers or users rely on.
- Performance: work in hot paths, repeated queries, unbounded growth, blocking calls where they hurt.
- Tests: behavior the change adds or fixes without a test, and tests that would pass whatever the code did.
- Clarity, only when it will cause mistakes: misleading names, dead code, duplicated logic.

Severity:
- critical: must not merge. Data loss, a security hole, a crash or outage on a common path, a broken build.
- major: should be fixed before merging. Wrong behavior users will meet, a regression, a missing test for risky logic.
- minor: worth fixing, not blocking. An uncommon edge case, weak error messages, small performance waste.
- nit: polish. Naming, comments, small simplifications. Keep these few.

Every finding needs evidence: the code that shows it (quote the lines), the inputs or call path that trigger it, or the test that would fail. If you cannot show it, leave it out or ask it as a question in the summary. Do not report what you only suspect, and do not repeat one problem as several findings.

Every finding needs a fix: concrete enough to apply, as a short code snippet when that is clearest.

Also say in the summary what the change does well, whether it does what its description says, and anything a reviewer should check by hand.)text";
// Shares the four severity words with review_text but sets its own thresholds for them, so a
// change to the words has to be made in both texts.
constexpr std::string_view security_text =
    R"text(Review the change for security only, as an application security engineer would. Follow untrusted data (request bodies, query strings, headers, files, environment, messages from other services, pull request text) from where it enters to where it is used.

Look for:
- Injection: SQL, shell commands, paths (traversal), templates, HTML and JavaScript (XSS), regular expressions that can backtrack for ever, deserialization of untrusted data.
- Authentication and authorization: missing or wrong checks, checks on the client only, objects reachable by id without an owner check, privilege changes.
- Secrets: keys, tokens or passwords in code, tests, logs, error messages or URLs; weak or home-made cryptography; predictable random values used for security.
- Network and files: requests to addresses a user controls (SSRF), TLS checks turned off, files written with loose permissions, temporary files that can be swapped.
- Dependencies: new or updated packages, their versions, and scripts they run on install.
- Denial of service: unbounded reads, allocations or loops driven by input.

Severity:
- critical: exploitable now by someone outside the trust boundary, or a secret exposed.
- major: exploitable with some access or preconditions, or a missing check on a sensitive action.
- minor: defense in depth missing, or risky code not reachable today.
- nit: hardening suggestions.

Every finding needs evidence: the path from input to the dangerous use, with the lines quoted, and how it would be exploited. Every finding needs a fix: the check, the escaping or the API to use instead. Do not report issues outside the change unless the change makes them reachable.)text";
// in_short_summary picks out the section under a heading "In short", so keep that heading here in
// step with it. The order of the sections matters too, since that section ends at the next
// heading.
constexpr std::string_view explain_text =
    R"text(Explain this pull request to a teammate who has not seen it, so they can review it with confidence. Read the diff and the code around it first.

Answer in Markdown, in this order:

## In short
Two or three sentences: what changes, and why (from the description, the commits and the code).

## How it works
The flow of the change. Draw it with a Mermaid diagram: a `flowchart` for how parts connect or how data moves, a `sequenceDiagram` for a request or an event going through several components, a `classDiagram` or `erDiagram` for changed types or tables, a `stateDiagram-v2` for changed states. Use one or two diagrams that make it clearer, not more. Write each as a fenced code block marked `mermaid`, keep node labels short and avoid characters that need escaping.

## What changed, file by file
A table with each changed file (or group of files), what changed in it and why. Group small related files.

## Things to look at
What deserves a careful look in review: risky logic, behavior changes for users or callers, migrations, configuration, missing tests. Point at files and lines.

## How to try it
The steps to see the change working.

Keep it concrete: name functions, types and files, and quote code only when it explains something.)text";
constexpr std::string_view test_plan_text =
    R"text(Write a test plan for this pull request. Read the change and the code around it first, and find the existing tests that cover it.

Answer in Markdown:

## What to check by hand
Numbered steps a reviewer can follow to see the change work: setup, actions, and what they should see. Include the edge cases most likely to break (empty input, errors, permissions, large data, concurrency) and how to try each.

## Automated tests
A table: the behavior, whether a test covers it now (name the test), and what test to add when none does. Put the riskiest gaps first.

## Regressions to watch
What existing behavior could break, and how to check it still works.

If a diagram makes the scenarios clearer (a state machine, a flow with branches), add one as a fenced `mermaid` code block.)text";

// Matches the exact lower-case words that write_saved_templates writes; "Review" or an unknown
// word gives nothing, and read_template then refuses the item. A new kind needs its word both here
// and there.
std::optional<TemplateKind> kind_of(const base::Json& value) {
    if (!value.is_string()) return std::nullopt;
    // Taking a string reference is valid only for a string value, so the type check has to come
    // first.
    const auto& word = value.get_ref<const std::string&>();
    if (word == "review") return TemplateKind::Review;
    if (word == "prompt") return TemplateKind::Prompt;
    return std::nullopt;
}

std::optional<std::string> text_of(const base::Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// An object with all five members (others skipped), or an array of the five
// values in field order.
std::optional<Template> read_template(const base::Json& value) {
    // These point into the caller's value and copy nothing; one left null marks a missing member.
    const base::Json *id = nullptr, *name = nullptr, *description = nullptr, *kind = nullptr, *instructions = nullptr;
    if (value.is_object()) {
        id = base::json_member(value, "id");
        name = base::json_member(value, "name");
        description = base::json_member(value, "description");
        kind = base::json_member(value, "kind");
        instructions = base::json_member(value, "instructions");
    } else if (value.is_array() && value.size() == 5) {
        id = &value[0];
        name = &value[1];
        description = &value[2];
        kind = &value[3];
        instructions = &value[4];
    } else {
        return std::nullopt;
    }
    // Only the object form can fail here, since the array form has set all five. A member that is
    // present with the wrong type gets past this test and is caught by the conversions below.
    if (!id || !name || !description || !kind || !instructions) return std::nullopt;
    auto read_kind = kind_of(*kind);
    auto read_id = text_of(*id);
    auto read_name = text_of(*name);
    auto read_description = text_of(*description);
    auto read_instructions = text_of(*instructions);
    // Checked before the first move, so the dereferences below hold a value. An empty string
    // passes: blank names and instructions are refused in save_template, not on reading.
    if (!read_kind || !read_id || !read_name || !read_description || !read_instructions) return std::nullopt;
    return Template{.id = std::move(*read_id),
                    .name = std::move(*read_name),
                    .description = std::move(*read_description),
                    .kind = *read_kind,
                    .instructions = std::move(*read_instructions)};
}

// One unreadable item fails the whole list: of three templates with the second lacking "kind",
// none is returned, not two. Repeated ids are let through; for a shipped id load_templates then
// uses the first.
std::optional<std::vector<Template>> read_template_list(const base::Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<Template> out;
    for (const auto& item : value) {
        auto read = read_template(item);
        if (!read) return std::nullopt;
        out.push_back(std::move(*read));
    }
    return out;
}

// Checks only that the items are strings. An id that no shipped template has is kept and has no
// effect in load_templates.
std::optional<std::vector<std::string>> read_id_list(const base::Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : value) {
        auto id = text_of(item);
        if (!id) return std::nullopt;
        out.push_back(std::move(*id));
    }
    return out;
}

// Accepts an object or an array of up to two values, templates first and hidden ids second. Either
// part may be absent and is then empty, so {} and [] both read as no changes, but a part that is
// present and malformed fails the whole value.
std::optional<Saved> read_saved(std::string_view text) {
    // A member written twice makes the value unreadable.
    auto json = base::parse_json(text, {.refuse_duplicate_keys = true});
    if (!json) return std::nullopt;
    const base::Json* templates = nullptr;
    const base::Json* hidden = nullptr;
    if (json->is_object()) {
        templates = base::json_member(*json, "templates");
        hidden = base::json_member(*json, "hidden");
    } else if (json->is_array()) {
        // [[], ["review"]] reads as no saved templates and "review" hidden. A third value refuses
        // the whole text instead of being skipped.
        if (json->size() > 2) return std::nullopt;
        if (json->size() > 0) templates = &(*json)[0];
        if (json->size() > 1) hidden = &(*json)[1];
    } else {
        return std::nullopt;
    }
    Saved saved;
    if (templates) {
        auto list = read_template_list(*templates);
        if (!list) return std::nullopt;
        saved.templates = std::move(*list);
    }
    if (hidden) {
        auto ids = read_id_list(*hidden);
        if (!ids) return std::nullopt;
        saved.hidden = std::move(*ids);
    }
    return saved;
}

// Must name the same ids as builtin_templates. An id only in that list would show its edited
// version twice in load_templates and could not be hidden by remove_template; an id only here
// would make template_edited dereference the end of the list.
bool is_builtin_id(std::string_view id) {
    return id == "review" || id == "security" || id == "explain" || id == "test-plan";
}

}  // namespace

// The order is the order shown to the user, and "review" has to stay first because review_template
// falls back on the front element. The texts are copied into new strings, so callers may change or
// move from what they get.
std::vector<Template> builtin_templates() {
    return {
        {"review", "Review this PR", "Bugs, risks and gaps, each with evidence and a fix", TemplateKind::Review,
         std::string(review_text)},
        {"security", "Security review", "Injection, auth, secrets, unsafe input and dependencies", TemplateKind::Review,
         std::string(security_text)},
        {"explain", "Explain this PR", "What it changes and how, with diagrams", TemplateKind::Prompt,
         std::string(explain_text)},
        {"test-plan", "Test plan", "How to check it by hand, and what tests are missing", TemplateKind::Prompt,
         std::string(test_plan_text)},
    };
}

Saved read_saved_templates(const store::StoreHandle& store) {
    auto text = store::get_setting(store, templates_key);
    if (!text) return {};
    return read_saved(*text).value_or(Saved{});
}

std::vector<Template> load_templates(const store::StoreHandle& store) {
    const Saved saved = read_saved_templates(store);
    std::vector<Template> merged;
    // The loop keeps the temporary list alive until it ends, so its elements can be bound by
    // non-const reference.
    for (Template& shipped : builtin_templates()) {
        // Hiding wins over an edit: a shipped id found both in hidden and in the saved templates
        // is left out. save_template and remove_template each clear the other mark, so only a
        // value written some other way holds both.
        if (std::ranges::find(saved.hidden, shipped.id) != saved.hidden.end()) continue;
        auto edited = std::ranges::find(saved.templates, shipped.id, &Template::id);
        // The saved version replaces the shipped one whole, name and kind included, with no
        // merging by field. It takes the shipped position, so editing does not move a template in
        // the list.
        merged.push_back(edited != saved.templates.end() ? *edited : std::move(shipped));
    }
    // Shipped ids were settled in the loop above; without this test an edited one would be listed
    // twice, and a hidden one with a saved edit would come back.
    for (const Template& own : saved.templates)
        if (!is_builtin_id(own.id)) merged.push_back(own);
    return merged;
}

// Searches the merged list, so a hidden shipped template is not found and an edited one comes back
// in the user's version.
std::optional<Template> template_by_id(const store::StoreHandle& store, std::string_view id) {
    // The element belongs to a temporary list that dies on return, and since t is a reference, a
    // plain return would copy it; hence the move.
    for (Template& t : load_templates(store))
        if (t.id == id) return std::move(t);
    return std::nullopt;
}

Template review_template(const store::StoreHandle& store) {
    std::vector<Template> merged = load_templates(store);
    // Goes by id alone: if the user's saved "review" is of kind prompt, it is still the one
    // returned.
    if (auto found = std::ranges::find(merged, std::string_view("review"), &Template::id); found != merged.end())
        return *found;
    // With "review" hidden and "security" in place with its shipped kind, this gives "security",
    // since shipped positions come before the user's own.
    if (auto found = std::ranges::find(merged, TemplateKind::Review, &Template::kind); found != merged.end())
        return *found;
    // Reached when the merged list has no "review" and nothing of kind Review, for example with
    // both "review" and "security" hidden and no such template added. The caller therefore gets a
    // template in every case.
    return builtin_templates().front();
}

// Writes the object form that read_saved takes first, with both members present even when empty.
// Nothing is validated here; the checks on name and instructions belong to save_template.
base::Result<void> write_saved_templates(const store::StoreHandle& store, const Saved& saved) {
    base::Json templates = base::Json::array();
    for (const Template& t : saved.templates) {
        base::Json item = base::Json::object();
        item["id"] = t.id;
        item["name"] = t.name;
        item["description"] = t.description;
        // These two words are the ones kind_of reads back; any other spelling would make the whole
        // stored value unreadable.
        item["kind"] = t.kind == TemplateKind::Review ? "review" : "prompt";
        item["instructions"] = t.instructions;
        templates.push_back(std::move(item));
    }
    base::Json value = base::Json::object();
    value["templates"] = std::move(templates);
    value["hidden"] = saved.hidden;
    return store::set_setting(store, templates_key, value);
}

// Builds the slug from the ASCII letters and digits of the lower-cased name, each run of other
// bytes becoming one dash. "  My Größe v2!" gives "my", "gr", "e" and "v2", so the id is
// "custom-my-gr-e-v2". Nothing is reserved: until a template is saved under the id, a second call
// with the same name returns the same one.
std::string new_template_id(const store::StoreHandle& store, std::string_view name) {
    // The size is passed along because a string_view need not end in a null byte.
    const std::string lower =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
    std::string slug;
    bool dash = false;
    for (char c : lower) {
        // The bytes of a non-ASCII UTF-8 character lie outside these ranges whether char is signed
        // or not, so such a character acts as a separator.
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!word) {
            dash = true;
            continue;
        }
        // The dash is written only once another word character follows, which keeps it off both
        // ends of the slug and makes one out of a run.
        if (dash && !slug.empty()) slug += '-';
        dash = false;
        slug += c;
    }
    // An empty name, or one without any ASCII letter or digit, ends up here and becomes
    // "custom-template".
    if (slug.empty()) slug = "template";
    // Loaded once for the whole search, so trying further numbers does not read the setting again.
    const std::vector<Template> merged = load_templates(store);
    auto taken = [&merged](std::string_view id) {
        return is_builtin_id(id) || std::ranges::find(merged, id, &Template::id) != merged.end();
    };
    std::string id = "custom-" + slug;
    // Numbering starts at 2 because the plain id counts as the first: "custom-notes",
    // "custom-notes-2", "custom-notes-3". The merged list is finite, so a free number turns up.
    for (int n = 2; taken(id); ++n) id = fmt::format("custom-{}-{}", slug, n);
    return id;
}

// Adds or edits, decided by the id alone: a known id is overwritten, a new one is appended. A new
// template should get its id from new_template_id first, or it may replace another.
base::Result<void> save_template(const store::StoreHandle& store, const Template& saved) {
    if (base::is_blank(saved.name)) return base::fail("A template needs a name.");
    if (base::is_blank(saved.instructions)) return base::fail("A template needs its instructions.");
    Saved current = read_saved_templates(store);
    // Saving a hidden shipped template brings it back into the list; left hidden, the edit would
    // be stored but load_templates would skip it.
    std::erase(current.hidden, saved.id);
    // Overwriting in place keeps the saving order, which is the order of the user's own templates
    // in the list.
    if (auto it = std::ranges::find(current.templates, saved.id, &Template::id); it != current.templates.end())
        *it = saved;
    else
        current.templates.push_back(saved);
    return write_saved_templates(store, current);
}

// Also drops the user's edit of a shipped template, so if it is restored later the shipped text
// returns and not the edit. An unknown id changes nothing, though the value is still written.
base::Result<void> remove_template(const store::StoreHandle& store, std::string_view id) {
    Saved current = read_saved_templates(store);
    std::erase_if(current.templates, [id](const Template& t) { return t.id == id; });
    // Only shipped ids go into hidden, since one of the user's own is gone once erased. The second
    // test keeps an id from being listed twice when it is removed again.
    if (is_builtin_id(id) && std::ranges::find(current.hidden, id) == current.hidden.end())
        current.hidden.emplace_back(id);
    return write_saved_templates(store, current);
}

// Both marks have to go: a remaining edit would still replace the shipped text, and a remaining
// hidden id would still suppress it. The place needs no work, as load_templates follows the
// shipped order. One of the user's own has no shipped text to return to, so for its id this
// amounts to deletion.
base::Result<void> restore_template(const store::StoreHandle& store, std::string_view id) {
    Saved current = read_saved_templates(store);
    std::erase_if(current.templates, [id](const Template& t) { return t.id == id; });
    std::erase(current.hidden, id);
    return write_saved_templates(store, current);
}

// Compares all fields with the shipped text of today, not with the one the user started from. A
// saved copy equal to it does not count as edited, but will once the shipped text changes.
bool template_edited(const store::StoreHandle& store, std::string_view id) {
    if (!is_builtin_id(id)) return false;
    const auto shipped = builtin_templates();
    // The dereference relies on the check above and on is_builtin_id agreeing with
    // builtin_templates. The list is held in a named variable because this reference points into
    // it.
    const Template& original = *std::ranges::find(shipped, id, &Template::id);
    const Saved current = read_saved_templates(store);
    return std::ranges::any_of(current.templates, [&](const Template& t) { return t.id == id && !(t == original); });
}

}  // namespace review
