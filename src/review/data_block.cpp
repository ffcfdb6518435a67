/*
 * Packs a review and its findings into one hidden HTML comment line, JSON inside Base64, and
 * unpacks such a line again. Writing copies the stored findings into Shared records and, while the
 * line would push the comment over body_limit, takes content away one step at a time. Reading is
 * strict, so a single field of the wrong kind refuses the whole block. finding_json, read_shared
 * and the key arrays describe the same format and have to change together.
 */
#include "review/data_block.h"

#include <array>
#include <limits>

#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"
#include "review/comment_text.h"

namespace review {

namespace {

// The closing space belongs to the prefix; the size sum in write_data_block and the offsets in
// read_data_block both count it.
constexpr std::string_view block_open = "<!-- quillmarch-data ";
constexpr std::size_t text_cut = 1'200;
constexpr std::size_t summary_cut = 2'000;

// The store's numbers are signed and the block's are not, so a negative one is treated as absent
// instead of wrapping to a huge value.
std::optional<std::uint64_t> unsigned_of(const std::optional<std::int64_t>& value) {
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// Empty texts and absent numbers are left out to save space, and read_shared gives the same empty
// values back for them. The label, severity, path, title and status are written even when empty,
// because the reader requires their keys.
base::Json finding_json(const Shared& f) {
    base::Json out = base::Json::object();
    auto text = [&out](const char* key, const std::string& value) {
        if (!value.empty()) out[key] = value;
    };
    auto number = [&out](const char* key, const std::optional<std::uint64_t>& value) {
        if (value) out[key] = *value;
    };
    out["l"] = f.label;
    out["s"] = f.severity;
    text("i", f.impact);
    text("h", f.likelihood);
    out["f"] = f.path;
    number("a", f.line);
    number("b", f.end_line);
    out["t"] = f.title;
    text("w", f.body);
    text("e", f.evidence);
    text("x", f.suggestion);
    text("sc", f.suggested_code);
    out["st"] = f.status;
    text("by", f.status_by);
    text("r", f.reason);
    text("n", f.note);
    out["fr"] = f.first_round;
    if (f.found_late) out["late"] = true;
    number("c", f.comment_id);
    number("is", f.issue_number);
    return out;
}

// Base64 contains no ">", so the payload cannot end the HTML comment early. write_data_block
// computes this line's length without building it, so its sum must follow any change here.
std::string block_line(const SharedReview& review) {
    return std::string(block_open) + base::base64_encode(shared_review_json(review)) + " -->\n";
}

bool is_open(const Shared& f) { return f.status == "open"; }

// One step of shrinking: the finding it changed, or none when it removed
// one; false when nothing is left to take away.
struct Shrunk {
    // For a removed finding this is the position it had before, which lets the caller drop the
    // matching entry of its size list.
    std::size_t index = 0;
    bool removed = false;
};

// Each call starts again from the first pass, so a later and more costly loss begins only when the
// earlier passes find nothing. Closed findings give up their texts first, then any finding its
// evidence and suggestions, then closed findings go entirely. After that open ones lose body and
// note, and last of all are removed themselves.
std::optional<Shrunk> shrink(std::vector<Shared>& findings) {
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Shared& f = findings[i];
        // The test looks at body and evidence only; a closed finding with nothing but a suggestion
        // is handled by the next pass.
        if (!is_open(f) && (!f.body.empty() || !f.evidence.empty())) {
            f.body.clear();
            f.evidence.clear();
            f.suggestion.clear();
            f.suggested_code.clear();
            return Shrunk{i, false};
        }
    }
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Shared& f = findings[i];
        if (!f.evidence.empty() || !f.suggestion.empty() || !f.suggested_code.empty()) {
            f.evidence.clear();
            f.suggestion.clear();
            f.suggested_code.clear();
            return Shrunk{i, false};
        }
    }
    auto remove = [&findings](std::size_t i) {
        findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(i));
        return Shrunk{i, true};
    };
    // Removal goes from the back, so earlier findings stay longest. Counting i from size() down to
    // 1 and using i - 1 keeps the unsigned index from wrapping.
    for (std::size_t i = findings.size(); i > 0; --i)
        if (!is_open(findings[i - 1])) return remove(i - 1);
    // Only open findings are left at this point, as the loop above removes a closed one whenever
    // there is any.
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Shared& f = findings[i];
        if (!f.body.empty() || !f.note.empty()) {
            f.body.clear();
            f.note.clear();
            return Shrunk{i, false};
        }
    }
    if (findings.empty()) return std::nullopt;
    // Minor findings and nits go before graver ones, the last of them first. When none is left,
    // the last finding goes whatever its severity.
    for (std::size_t i = findings.size(); i > 0; --i)
        if (findings[i - 1].severity == "minor" || findings[i - 1].severity == "nit") return remove(i - 1);
    return remove(findings.size() - 1);
}

// Length with padding: each started group of 3 bytes becomes 4 characters, so 10 bytes give 12 / 3
// * 4 = 16.
std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Strict field readers: a wrong kind fails the record.
struct Reader {
    // A reference, so the JSON object must outlive the reader. `failed` is never reset, which lets
    // callers read a run of fields and test once at the end; until then a returned value may be a
    // mere filler.
    const base::Json& object;
    bool failed = false;

    // Null means the key is absent, which is different from a key that holds JSON null.
    const base::Json* at(const char* key) {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
    std::string text(const char* key, bool required) {
        const base::Json* value = at(key);
        if (!value) {
            failed |= required;
            return {};
        }
        if (!value->is_string()) {
            failed = true;
            return {};
        }
        return value->get<std::string>();
    }
    // Negative and fractional numbers are not of the unsigned kind and fail, as does a value above
    // `most`.
    std::uint64_t whole(const base::Json* value, std::uint64_t most) {
        if (!value->is_number_unsigned() || value->get<std::uint64_t>() > most) {
            failed = true;
            return 0;
        }
        return value->get<std::uint64_t>();
    }
    std::uint32_t u32(const char* key, bool required) {
        const base::Json* value = at(key);
        if (!value) {
            failed |= required;
            return 0;
        }
        // The bound makes the cast lossless; on failure the value is 0.
        return static_cast<std::uint32_t>(whole(value, std::numeric_limits<std::uint32_t>::max()));
    }
    std::optional<std::uint64_t> optional_u64(const char* key) {
        const base::Json* value = at(key);
        // Null counts as absent here. The array form needs this, because a place in the middle
        // cannot be left out: a finding without a line has to hold null there.
        if (!value || value->is_null()) return std::nullopt;
        return whole(value, std::numeric_limits<std::uint64_t>::max());
    }
    bool flag(const char* key) {
        const base::Json* value = at(key);
        if (!value) return false;
        if (!value->is_boolean()) {
            failed = true;
            return false;
        }
        return value->get<bool>();
    }
};

// The order is part of the format: in the array form the third value is read as "i". A key
// inserted in the middle would shift the meaning of every value after it.
constexpr std::array<const char*, 20> finding_keys{"l", "s",  "i",  "h",  "f", "a", "b",  "t",    "w", "e",
                                                   "x", "sc", "st", "by", "r", "n", "fr", "late", "c", "is"};
constexpr std::array<const char*, 7> review_keys{"v", "round", "sha", "verdict", "summary", "reviewer", "findings"};

// An array stands for the object of the keys in order.
template <std::size_t N>
std::optional<base::Json> as_object(const base::Json& value, const std::array<const char*, N>& keys) {
    // A shorter array leaves its last keys absent, and one longer than the key list is refused. As
    // a review, [1, 2, "abc"] gives v 1, round 2 and sha "abc", and is then refused for lack of a
    // verdict.
    if (value.is_object()) return value;
    if (!value.is_array() || value.size() > N) return std::nullopt;
    base::Json object = base::Json::object();
    for (std::size_t i = 0; i < value.size(); ++i) object[keys[i]] = value[i];
    return object;
}

std::optional<Shared> read_shared(const base::Json& value) {
    auto object = as_object(value, finding_keys);
    if (!object) return std::nullopt;
    Reader r{*object};
    Shared f;
    f.label = r.text("l", true);
    f.severity = r.text("s", true);
    f.impact = r.text("i", false);
    f.likelihood = r.text("h", false);
    f.path = r.text("f", true);
    f.line = r.optional_u64("a");
    f.end_line = r.optional_u64("b");
    f.title = r.text("t", true);
    f.body = r.text("w", false);
    f.evidence = r.text("e", false);
    f.suggestion = r.text("x", false);
    f.suggested_code = r.text("sc", false);
    f.status = r.text("st", true);
    f.status_by = r.text("by", false);
    f.reason = r.text("r", false);
    f.note = r.text("n", false);
    f.first_round = r.u32("fr", false);
    f.found_late = r.flag("late");
    f.comment_id = r.optional_u64("c");
    f.issue_number = r.optional_u64("is");
    if (r.failed) return std::nullopt;
    return f;
}

}  // namespace

// The fence is stripped before the code is cut, since a cut would take the closing fence away and
// strip_fence could no longer recognise the block. Title, body, reason and note are copied at full
// length.
Shared shared_finding(const store::PrFinding& finding) {
    return Shared{.label = finding.label,
                  .severity = finding.severity,
                  .impact = finding.impact,
                  .likelihood = finding.likelihood,
                  .path = finding.path,
                  .line = unsigned_of(finding.line),
                  .end_line = unsigned_of(finding.end_line),
                  .title = finding.title,
                  .body = finding.body,
                  .evidence = cut_bytes(finding.evidence, text_cut),
                  .suggestion = cut_bytes(finding.suggestion, text_cut),
                  .suggested_code = cut_bytes(strip_fence(finding.suggested_code), text_cut),
                  .status = finding.status,
                  .status_by = finding.status_by,
                  .reason = finding.reason,
                  .note = finding.note,
                  .first_round = finding.first_round,
                  .found_late = finding.found_late,
                  .comment_id = unsigned_of(finding.comment_id),
                  .issue_number = unsigned_of(finding.issue_number)};
}

std::string shared_review_json(const SharedReview& review) {
    base::Json out = base::Json::object();
    out["v"] = review.v;
    out["round"] = review.round;
    out["sha"] = review.sha;
    out["verdict"] = review.verdict;
    out["summary"] = review.summary;
    out["reviewer"] = review.reviewer;
    base::Json findings = base::Json::array();
    for (const Shared& f : review.findings) findings.push_back(finding_json(f));
    out["findings"] = std::move(findings);
    return base::to_json_text(out);
}

std::string write_data_block(const store::PrReview& review, std::string_view verdict, std::string_view login,
                             const std::vector<store::PrFinding>& findings, std::size_t body_length) {
    SharedReview shared{.v = 1,
                        .round = review.round,
                        .sha = review.head_sha,
                        .verdict = std::string(verdict),
                        .summary = cut_bytes(review.summary, summary_cut),
                        .reviewer = std::string(login),
                        .findings = {}};
    for (const store::PrFinding& finding : findings) shared.findings.push_back(shared_finding(finding));
    // Sizes are kept per finding, so that each step of shrinking writes only
    // the finding it changed; the line is written once, when it fits.
    SharedReview empty = shared;
    empty.findings.clear();
    // The size of the review with an empty findings list. Its brackets are already counted, so
    // findings add only their own texts and the commas between them.
    const std::size_t frame = shared_review_json(empty).size();
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (const Shared& f : shared.findings) {
        sizes.push_back(base::to_json_text(finding_json(f)).size());
        total += sizes.back();
    }
    auto line_size = [&] {
        // With a frame of 200 bytes and three findings of 100 each, the JSON is 200 + 300 + 2 =
        // 502 bytes, which is 672 in Base64.
        const std::size_t commas = sizes.empty() ? 0 : sizes.size() - 1;
        // The 4 is the closing " -->" and the 1 is the line break that block_line writes.
        return block_open.size() + base64_size(frame + total + commas) + 4 + 1;
    };
    while (body_length + line_size() > body_limit) {
        auto step = shrink(shared.findings);
        // Even a review without findings does not fit beside the body, so the caller gets an empty
        // string and no partial line.
        if (!step) return {};
        // `sizes` and the findings must stay in step: the old size leaves the total first, then
        // the entry is either erased or measured again.
        total -= sizes[step->index];
        if (step->removed) {
            sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(step->index));
        } else {
            sizes[step->index] = base::to_json_text(finding_json(shared.findings[step->index])).size();
            total += sizes[step->index];
        }
    }
    return block_line(shared);
}

std::optional<SharedReview> read_data_block(std::string_view body) {
    // The body has to begin with the review marker, so a data block quoted further down in an
    // ordinary comment is not taken for a review.
    if (!base::trim_unicode_space_start(body).starts_with("<!-- quillmarch-review")) return std::nullopt;
    const std::size_t open = body.find(block_open);
    if (open == std::string_view::npos) return std::nullopt;
    // The search starts behind the prefix, and the first "-->" from there ends the payload.
    const std::size_t close = body.find("-->", open + block_open.size());
    if (close == std::string_view::npos) return std::nullopt;
    auto bytes = base::base64_decode(
        base::trim_unicode_space(body.substr(open + block_open.size(), close - open - block_open.size())));
    if (!bytes) return std::nullopt;
    auto document = base::parse_json(*bytes, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!document) return std::nullopt;
    auto object = as_object(*document, review_keys);
    if (!object) return std::nullopt;
    Reader r{*object};
    SharedReview review;
    review.v = r.u32("v", true);
    review.round = r.u32("round", true);
    review.sha = r.text("sha", true);
    review.verdict = r.text("verdict", true);
    review.summary = r.text("summary", false);
    review.reviewer = r.text("reviewer", false);
    const base::Json* findings = r.at("findings");
    // The list must be present, though it may be empty; a review without findings is valid.
    if (r.failed || !findings || !findings->is_array()) return std::nullopt;
    for (const base::Json& item : *findings) {
        auto finding = read_shared(item);
        // One unreadable finding refuses the block, so a caller never gets a list with silent
        // gaps.
        if (!finding) return std::nullopt;
        review.findings.push_back(std::move(*finding));
    }
    return review;
}

}  // namespace review
