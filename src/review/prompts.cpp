#include "review/prompts.h"

#include <fmt/format.h>

#include "base/text.h"

namespace review {

namespace {

// The answer form around its three places that depend on the kind.
constexpr std::string_view form_opening = R"text(
## Your answer

First a short summary for the reviewer in Markdown. Then end your reply with exactly one block in this format (it is read by Quillmarch):

```json quillmarch-review
{
  "summary": "what the change does and whether it is safe to merge, in two or three plain sentences",
  "findings": )text";
constexpr std::string_view form_after_findings = R"text(,
  "checks": [)text";
constexpr std::string_view form_after_checks = R"text(]
}
```

)text";
constexpr std::string_view form_closing =
    R"text(- `impact` is what goes wrong: security (a hole, data lost or corrupted), crash (a crash, outage or hang), wrong (a wrong result or behaviour), slow, maintain (harder to maintain, missing tests) or improve (optional). `likelihood` is how often: common (in normal use), specific (in specific, realistic conditions) or rare. Quillmarch works out the severity from these two answers.
- `evidence` must be the real code, copied from the file at the head commit (one or more whole lines): a finding whose code is not there is marked unverified and never posted.
- `line` is the line in the new version of the file. Report every place a problem occurs in one finding (name the others in `details`).
- Use an empty `findings` list if you found nothing worth raising.)text";
constexpr std::string_view findings_example = R"text([
    {"path": "path/from/repo/root", "line": 42, "end_line": 44, "title": "what goes wrong and for whom, as one plain sentence", "what": "what the code does now, and what it should do", "why": "what that costs: who notices, and what they see or lose", "example": "one concrete case that triggers it, and what happens then", "impact": "security | crash | wrong | slow | maintain | improve", "likelihood": "common | specific | rare", "evidence": "the lines it is about, copied exactly from the file", "suggestion": "the fix, concrete enough to apply", "suggested_code": "optional: the replacement for exactly the evidence lines"}
  ])text";
constexpr std::string_view fixed_example = R"text({"label": "F3", "fixed": false, "note": "what you saw"})text";
constexpr std::string_view holds_example = R"text({"label": "F3", "holds": true, "note": "why"})text";
constexpr std::string_view writing_guidance =
    R"text(Each finding is read by a teammate who has not read this code and decides in a minute whether it matters. Write for them:
- `title`: one plain sentence saying what goes wrong and for whom or when: the effect, not the code. Good: "A shopper whose cart was saved before the last update cannot check out". Bad: "Unhandled error in restore()", "Possible issue with session handling".
- `what`: what the code does now and what it should do instead, in one to three short sentences. Name functions and files in backticks, and say what they do.
- `why`: what it costs in the real world: who notices, and what they see, lose or wait for. If nobody would notice, say what it makes harder later.
- `example`: one concrete case that triggers it, with real values or steps, and what happens then ("A cart saved on 3 March, opened after the session expired: `restore` fails and the order is refused").
- `suggestion`: what to change, in a sentence or two; put code in `suggested_code`.
- Short sentences and everyday words. Explain a term a newcomer to this code would not know, in a few words. No "could potentially", "consider" or "it seems": say what happens and when. No praise, no repeating the title.

Before you answer, go through your findings once more and try to prove each one wrong: read the callers, the configuration and the tests again. Drop what does not hold. A finding that is wrong costs the reader more than a small one you leave out.)text";

}  // namespace

std::string how_to_review(std::string_view instructions) {
    return fmt::format("\n## How to review\n\n{}\n", base::trim_unicode_space(instructions));
}

std::string answer_form(ReviewKind kind) {
    const bool double_check = kind == ReviewKind::DoubleCheck;
    std::string out(form_opening);
    out += double_check ? std::string_view("[]") : findings_example;
    out += form_after_findings;
    out += double_check ? holds_example : fixed_example;
    out += form_after_checks;
    if (!double_check) {
        out += writing_guidance;
        out += "\n\n";
    }
    out += form_closing;
    return out;
}

std::string self_review_prompt(std::string_view what, std::string_view command, std::string_view instructions,
                               const RepoRules& rules) {
    std::string out = fmt::format(
        "Review {} before it is pushed. See it with `{}`, and read whatever else you need: callers, tests, "
        "configuration. Do not edit any files.\n",
        what, command);
    out += how_to_review(instructions);
    out += repo_rules_text(rules);
    out += answer_form(ReviewKind::Full);
    return out;
}

}  // namespace review
