/*
 * Replays the steps of a saved workflow through a WorkflowPage and answers with one text that says
 * what was done. replacement_values and from_step_of turn a request's parameters into arguments
 * for run_workflow_steps, a coroutine that awaits one page operation at a time and logs a step
 * once it has succeeded. A step that fails or needs a person ends the run through stopped_text,
 * which is a normal answer and not an error: it carries the log and the from_step to go on with.
 * Errors come back when the start page cannot be opened or the final snapshot fails.
 */
#include "chrome_link/workflow_run.h"

#include <charconv>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace browser {

namespace {

using Reply = base::Result<base::Json>;

std::optional<std::string> member_string(const base::Json& step, std::string_view key) {
    return base::json_string(step, key);
}

// A step's text member where it stands, without a copy.
std::optional<std::string_view> member_view(const base::Json& step, std::string_view key) {
    const base::Json* value = base::json_member(step, key);
    if (!value || !value->is_string()) return std::nullopt;
    // The view points into the step's own string, so the step must outlive it and stay unchanged.
    return std::string_view(value->get_ref<const std::string&>());
}

// A step without a selector gives a target whose selector is null, so the member is present either
// way.
base::Json selector_target(const std::optional<std::string_view>& selector) {
    base::Json target = base::Json::object();
    if (selector)
        target["selector"] = *selector;
    else
        target["selector"] = nullptr;
    return target;
}

// `next` is the step after the failed one, because the reader is told to do the failed step by
// hand first.
std::string failed_reason(const base::Error& error, std::uint64_t next) {
    return fmt::format(
        "it failed: {}. Look at the page (chrome_snapshot), do the step yourself if it moved, then run the workflow "
        "again with from_step: {}.",
        error.with_causes(), next);
}

}  // namespace

ReplacementValues replacement_values(const base::Json& params) {
    ReplacementValues values;
    const base::Json* given = base::json_object(params, "values");
    if (!given) return values;
    // Strings are taken out as they are because their JSON text would carry quotes. The number 42
    // becomes the text 42. Without a `values` object the map stays empty and the recorded values
    // are used.
    for (const auto& [key, value] : given->items())
        values[key] = value.is_string() ? value.get<std::string>() : base::to_json_text(value);
    return values;
}

std::uint64_t from_step_of(const base::Json& params) {
    const base::Json* step = base::json_member(params, "from_step");
    // A JSON integer may be held signed or unsigned. The unsigned form is read as such, so a
    // number above the signed range keeps its value; the signed form is checked for a negative,
    // which the cast would turn into a huge step number. So 3 gives 3, 0 gives 0, and -2 and 2.5
    // both give 1.
    if (!step || !step->is_number_integer()) return 1;
    if (step->is_number_unsigned()) return step->get<std::uint64_t>();
    auto value = step->get<std::int64_t>();
    return value < 0 ? 1 : static_cast<std::uint64_t>(value);
}

// A replacement beats the recorded value. Its key may be the step's text in any ASCII case, or its
// selector exactly as recorded. Keys are tried in the map's byte order, so if both Email and email
// are given, Email wins. Nothing comes back when there is neither a replacement nor a recorded
// value, which the caller can tell apart from an empty value.
std::optional<std::string> value_for_step(const ReplacementValues& values, std::string_view text,
                                          const std::optional<std::string_view>& selector,
                                          const std::optional<std::string_view>& value) {
    for (const auto& [key, replacement] : values)
        if (base::ascii_iequals(key, text) || (selector && key == *selector)) return replacement;
    if (!value) return std::nullopt;
    return std::string(*value);
}

// The query and fragment are cut first, so that a slash or :// inside them is not taken for part
// of the address. A scheme and host followed by /shop/cart?id=7 give /shop/cart. Without a scheme,
// or with no slash after the host, what is left comes back whole.
std::string url_path(std::string_view address) {
    std::string_view left = address.substr(0, address.find_first_of("?#"));
    auto scheme = left.find("://");
    if (scheme != std::string_view::npos) {
        // Starting three characters on steps over the :// itself, whose slashes would otherwise be
        // found first.
        auto slash = left.find('/', scheme + 3);
        if (slash != std::string_view::npos) return std::string(left.substr(slash));
    }
    return std::string(left);
}

namespace {

// The numbered lines of what a replay did, written where the answer takes
// them: a replay lists every step it ran.
class DoneSoFar {
public:
    // The end of the text, where the caller writes the next line's words.
    std::string& next_line() {
        if (m_count > 0) m_text += '\n';
        ++m_count;
        // The largest 64-bit count has 20 digits, so to_chars cannot run out of room here.
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, m_count);
        m_text.append(digits, written.ptr);
        m_text += ". ";
        return m_text;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    std::size_t m_count = 0;
};

std::string_view shown(std::string_view done) { return done.empty() ? std::string_view("(nothing yet)") : done; }

}  // namespace

base::Json stopped_text(const Workflow& workflow, std::string_view done, std::uint64_t step, std::string_view reason) {
    return base::Json{
        {"text", fmt::format("Ran \u201c{}\u201d up to step {} of {}, and stopped there: {}\nDone so far:\n{}",
                             workflow.name, step, workflow.steps.size(), reason, shown(done))}};
}

// The workflow and values are taken by value, so the coroutine's frame owns them across the waits.
// The views read from a step point into this workflow, whose steps must therefore not be changed
// during the run.
runtime::Task<Reply> run_workflow_steps(std::shared_ptr<WorkflowPage> page, Workflow workflow, std::uint64_t from_step,
                                        ReplacementValues values) {
    DoneSoFar log;
    if (from_step == 1) {
        runtime::Task<Reply> opening = page->open(workflow.start_url);
        Reply opened = co_await std::move(opening);
        if (!opened) co_return base::fail(std::move(opened.error()));
        log.next_line() += "Opened " + workflow.start_url;
    }
    // A from_step of 0 counts as the first step without opening the start.
    std::size_t first = from_step == 0 ? 0 : static_cast<std::size_t>(from_step - 1);
    // If the last of 6 steps stops the run, the advised from_step is 7; this loop then runs
    // nothing and the answer is the snapshot below.
    for (std::size_t at = first; at < workflow.steps.size(); ++at) {
        const base::Json& step = workflow.steps[at];
        const std::uint64_t number = at + 1;
        auto selector = member_view(step, "selector");
        std::string_view text = member_view(step, "text").value_or("");
        std::string_view type = member_view(step, "type").value_or("");
        bool secret = base::json_bool(step, "secret") == true;
        std::optional<base::Error> failure;
        std::string typed;
        if (type == "fill") {
            auto value = value_for_step(values, text, selector, member_view(step, "value"));
            // A secret step still runs when a replacement matches it or the recording holds a
            // value. With neither, the run ends here before anything is typed.
            if (!value && secret)
                co_return stopped_text(
                    workflow, log.text(), number,
                    fmt::format("it types a password or secret into \u201c{}\u201d. Ask the user to type it in the tab "
                                "themselves (agents never type passwords), then run the workflow again with "
                                "from_step: {}.",
                                text, number + 1));
            typed = value.value_or("");
            runtime::Task<Reply> typing = page->type_text(selector_target(selector), typed);
            Reply done = co_await std::move(typing);
            if (!done) failure = std::move(done.error());
        } else if (type == "click") {
            bool clicked = false;
            // The selector is tried first and the text second, so a selector that no longer
            // matches can be made up for by the element's words. Success with the text clears the
            // first failure; when both fail, the text's error is the one reported.
            if (selector) {
                base::Json target = base::Json::object();
                target["selector"] = *selector;
                runtime::Task<Reply> clicking = page->click(std::move(target));
                Reply done = co_await std::move(clicking);
                if (done)
                    clicked = true;
                else
                    failure = std::move(done.error());
            }
            if (!clicked && !text.empty()) {
                base::Json target = base::Json::object();
                target["text"] = text;
                runtime::Task<Reply> clicking = page->click(std::move(target));
                Reply done = co_await std::move(clicking);
                if (done) {
                    clicked = true;
                    failure.reset();
                } else {
                    failure = std::move(done.error());
                }
            }
            // No failure at this point means nothing was tried: the step has no selector, and its
            // text is missing or empty.
            if (!clicked && !failure) failure = base::Error("the step names no element");
        } else if (type == "select") {
            auto value = value_for_step(values, text, selector, member_view(step, "value")).value_or("");
            runtime::Task<Reply> choosing = page->select(selector_target(selector), {value});
            Reply done = co_await std::move(choosing);
            if (!done) failure = std::move(done.error());
        } else if (type == "press") {
            runtime::Task<Reply> pressing = page->press(member_string(step, "key").value_or("Enter"));
            Reply done = co_await std::move(pressing);
            if (!done) failure = std::move(done.error());
        } else if (type == "upload") {
            co_return stopped_text(workflow, log.text(), number,
                                   fmt::format("it chooses files for \u201c{}\u201d. Use chrome_upload with the files "
                                               "the user wants, then run the workflow again with from_step: {}.",
                                               text, number + 1));
        } else if (type == "navigate") {
            std::string address = member_string(step, "url").value_or("");
            std::string before = at > 0 ? member_string(workflow.steps[at - 1], "type").value_or("") : "";
            // This looks at the recorded step before, not at what this run did. A run that starts
            // here, after the click was done by hand, therefore also waits instead of opening the
            // address.
            if (before == "click" || before == "press") {
                // The click or key already moved the page; only its arrival is awaited.
                runtime::Task<Reply> waiting = page->wait_for_address(url_path(address), workflow_navigation_wait);
                (void)co_await std::move(waiting);
            } else {
                runtime::Task<Reply> opening = page->open(address);
                Reply done = co_await std::move(opening);
                if (!done) failure = std::move(done.error());
            }
        } else {
            failure = base::Error(fmt::format("a step of an unknown kind ({})", type));
        }
        if (failure) co_return stopped_text(workflow, log.text(), number, failed_reason(*failure, number + 1));
        std::string& line = log.next_line();
        // The value typed may be a replacement, so it is written here in place of the recorded
        // one. A secret goes to the other branch, whose wording leaves the value out.
        if (type == "fill" && !secret) {
            line += "Type \u201c";
            line += typed;
            line += "\u201d into \u201c";
            line += text;
            line += "\u201d (";
            line += selector.value_or("");
            line += ')';
        } else {
            append_step_description(line, step);
        }
    }
    runtime::Task<Reply> reading = page->snapshot();
    Reply page_now = co_await std::move(reading);
    if (!page_now) co_return base::fail(std::move(page_now.error()));
    std::string page_text = base::json_string(*page_now, "text").value_or("");
    co_return base::Json{
        {"text", fmt::format("Ran \u201c{}\u201d: all {} steps.\n{}\n\nThe page now: {}\n{}\n\n{}\n\n(chrome_snapshot "
                             "lists its elements.)",
                             workflow.name, workflow.steps.size(), shown(log.text()),
                             base::json_string(*page_now, "title").value_or(""),
                             base::json_string(*page_now, "url").value_or(""),
                             base::first_chars(page_text, workflow_page_text_chars))}};
}

}  // namespace browser
