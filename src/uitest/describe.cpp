/*
 * Puts UI test steps, their targets and their typed values into short English phrases, and answers
 * questions about a test case that need its steps read. Step::describe visits the step with Words,
 * which leans on describe_element and describe_value, then writes out hidden characters in the
 * finished sentence. References to kept values are recognised before a text is quoted, so a saved
 * password is told as such and not by its reference. steps_with_start builds on start_step and
 * new_look_id on look_ids; none of them changes the test.
 */
#include "uitest/describe.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "base/shown_text.h"
#include "uitest/secrets.h"

namespace uitest {

namespace {

// Written out inside its quotes, where a mark at its start has nothing to
// sit on but would be drawn on the quote.
std::string curly(std::string_view text) { return fmt::format("\u201c{}\u201d", base::with_hidden_shown(text, false)); }

// The match is exact, and a role outside the table gives an empty view, on which describe_element
// leaves the role out of the phrase. The views point at static text and may outlive the call.
std::string_view role_word(const std::string& role) {
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"button", "button"},   {"link", "link"},          {"checkbox", "checkbox"},
        {"radio", "option"},    {"switch", "switch"},      {"tab", "tab"},
        {"heading", "heading"}, {"menuitem", "menu item"}, {"combobox", "list"},
    };
    for (const auto& [name, word] : words)
        if (name == role) return word;
    return {};
}

// Works on its own copy. One scheme and one trailing slash go; the rest of the address, path and
// query included, stays as it was.
std::string shown_address(std::string url) {
    if (url.starts_with("https://"))
        url.erase(0, 8);
    else if (url.starts_with("http://"))
        url.erase(0, 7);
    if (url.ends_with('/')) url.pop_back();
    return url;
}

// std::visit needs an answer for each alternative of the variant, so a new kind of step does not
// compile until it has its words here.
struct Words {
    std::string operator()(const steps::Open& s) const { return "Open " + shown_address(s.url); }
    std::string operator()(const steps::Click& s) const { return "Click " + describe_element(s.target); }
    std::string operator()(const steps::ClickAt& s) const {
        return fmt::format("Click at {}, {}", whole_number(s.x), whole_number(s.y));
    }
    std::string operator()(const steps::Type& s) const {
        std::string out = "Type " + describe_value(s.text);
        // The name goes before the selector, and a selector stands without quotes. With neither,
        // the sentence ends after the value: the text goes wherever the focus is.
        if (s.target.name)
            out += " into " + curly(*s.target.name);
        else if (s.target.selector)
            out += " into " + *s.target.selector;
        if (s.submit) out += ", then press Enter";
        return out;
    }
    std::string operator()(const steps::Press& s) const { return "Press " + s.key; }
    std::string operator()(const steps::Scroll& s) const { return s.dy < 0 ? "Scroll up" : "Scroll down"; }
    std::string operator()(const steps::Launch& s) const { return "Start " + s.package; }
    std::string operator()(const steps::Tap& s) const {
        // The first mark that is not empty names the target: text, then desc, then id. The
        // coordinates are told only when all three are empty.
        if (!s.mark.text.empty()) return "Tap " + curly(s.mark.text);
        if (!s.mark.desc.empty()) return "Tap " + curly(s.mark.desc);
        if (!s.mark.id.empty()) {
            // The part after the last slash is enough for a reader: "app:id/login" becomes
            // "login".
            const std::size_t slash = s.mark.id.rfind('/');
            return "Tap " + (slash == std::string::npos ? s.mark.id : s.mark.id.substr(slash + 1));
        }
        return fmt::format("Tap at {}, {}", s.x, s.y);
    }
    std::string operator()(const steps::Swipe& s) const {
        const std::int64_t dx = s.x2 - s.x1;
        const std::int64_t dy = s.y2 - s.y1;
        // A swipe that ends where it began stands for a long press; flow_entry in the export reads
        // it the same way.
        if (dx == 0 && dy == 0) return "Press and hold";
        // The longer axis names the direction, and a tie counts as vertical: from 10,10 to 60,60
        // both differences are 50, which gives "Swipe down". y grows downwards.
        if (std::llabs(dx) > std::llabs(dy)) return dx > 0 ? "Swipe right" : "Swipe left";
        return dy >= 0 ? "Swipe down" : "Swipe up";
    }
    std::string operator()(const steps::TypeText& s) const { return "Type " + describe_value(s.text); }
    std::string operator()(const steps::Key& s) const { return "Press " + s.key; }
    std::string operator()(const steps::ExpectText& s) const { return "Check that " + curly(s.text) + " shows"; }
    std::string operator()(const steps::ExpectNoText& s) const {
        return "Check that " + curly(s.text) + " does not show";
    }
    std::string operator()(const steps::ExpectUrl& s) const {
        return "Check that the address has " + curly(s.contains);
    }
    std::string operator()(const steps::ExpectLook&) const { return "Check that the screen looks as accepted"; }
};

// Null for a step that types nothing. The pointer leads into the step, so it is good only while
// that step lives.
const std::string* typed_text(const Step& step) {
    if (const auto* type = std::get_if<steps::Type>(&step)) return &type->text;
    if (const auto* type = std::get_if<steps::TypeText>(&step)) return &type->text;
    return nullptr;
}

}  // namespace

std::string whole_number(double value) {
    // nearbyint rounds in the current mode, which is to the nearest, ties to even.
    const double rounded = std::nearbyint(value);
    // 2.5 gives "2", 3.5 gives "4", and -0.4 gives "0" with no minus sign. The value has to fit a
    // long long for the cast to be defined.
    return fmt::format("{}", rounded == 0 ? 0LL : static_cast<long long>(rounded));
}

std::string describe_element(const Element& element) {
    if (!element.name) return element.selector.value_or("");
    std::string phrase = curly(*element.name);
    if (element.role) {
        const std::string_view word = role_word(*element.role);
        if (!word.empty()) phrase = fmt::format("the {} {}", phrase, word);
    }
    // `within` wins over `nth`, so an element with both is told by its neighbour alone. `nth`
    // counts from zero and the words from one: 1 reads "(no. 2)".
    if (element.within)
        phrase += " by " + curly(*element.within);
    else if (element.nth)
        phrase += fmt::format(" (no. {})", *element.nth + 1);
    return phrase;
}

std::string describe_value(std::string_view text) {
    const auto reference = secrets::parse_kept_reference(text);
    if (!reference) return curly(text);
    // The name of a saved password is left out; an environment variable is told by its name, which
    // the reader needs to set it.
    if (reference->kind == secrets::KeptKind::Secret) return "the saved password";
    return "the value of " + reference->name;
}

// The words are what the user reads before a replay types and taps them: an
// agent's invisible or reordering characters are written out.
std::string Step::describe() const {
    // Done over the whole sentence and not just the quoted parts, because selectors, package
    // names, keys and addresses enter it without passing through curly.
    return base::with_hidden_shown(std::visit(Words{}, static_cast<const StepVariant&>(*this)), false);
}

std::optional<Step> TestCase::start_step() const {
    const bool web = target.kind == TargetKind::Web;
    // Only the first step counts: an Open or Launch further down still leaves the test without a
    // start. An empty test has none either and gets one from its target.
    const bool starts = !steps.empty() && (web ? std::holds_alternative<steps::Open>(steps.front())
                                               : std::holds_alternative<steps::Launch>(steps.front()));
    if (starts) return std::nullopt;
    if (web) return Step(steps::Open{target.text});
    return Step(steps::Launch{target.text});
}

std::vector<Step> TestCase::steps_with_start() const {
    std::vector<Step> out;
    if (auto start = start_step()) out.push_back(std::move(*start));
    out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

// In step order, with an id used by two checks listed twice.
std::vector<std::string> TestCase::look_ids() const {
    std::vector<std::string> ids;
    for (const Step& step : steps)
        if (const auto* look = std::get_if<steps::ExpectLook>(&step)) ids.push_back(look->id);
    return ids;
}

std::vector<std::string> TestCase::secret_names() const {
    // The set drops repeats and sorts, so the answer does not depend on the order of the steps.
    // References to environment variables are passed over.
    std::set<std::string> names;
    for (const Step& step : steps) {
        const std::string* text = typed_text(step);
        if (!text) continue;
        const auto reference = secrets::parse_kept_reference(*text);
        if (reference && reference->kind == secrets::KeptKind::Secret) names.insert(reference->name);
    }
    return {names.begin(), names.end()};
}

// Fills the first gap: with "look-1" and "look-3" in use the answer is "look-2". The search ends
// because a test has finitely many looks.
std::string new_look_id(const TestCase& test) {
    const std::vector<std::string> ids = test.look_ids();
    for (std::size_t n = 1;; ++n) {
        std::string id = fmt::format("look-{}", n);
        if (std::ranges::find(ids, id) == ids.end()) return id;
    }
}

}  // namespace uitest
