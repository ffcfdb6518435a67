/*
 * Turns the bytes of deck.json into a Deck and back again. parse_deck walks the members once,
 * hands each entry of `slides` to slide_from and stops at the first value of a wrong type, so a
 * caller gets a whole record or an error. Both read_deck_json overloads put a default Deck in
 * place of that error. write_deck_json builds its text afresh from the Deck, so a member survives
 * a rewrite only as a field or in an `other` list.
 */
#include "slides/deck_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "slides/error.h"
#include "slides/live_deck.h"

namespace slides {

namespace {

constexpr std::string_view unreadable = "deck.json is not readable";

// Wraps the cause in the same sentence that parse_deck adds to a JSON syntax error, so both kinds
// of failure carry it.
base::Error broken(std::string cause) {
    return base::Error(SlidesError::DeckRecord, std::move(cause)).context(std::string(unreadable));
}

base::Result<std::string> text_member(const base::Json& value, std::string_view name) {
    if (!value.is_string()) return base::fail(broken(fmt::format("`{}` is not a text", name)));
    return value.get<std::string>();
}

// Members may come in any order, and a missing one keeps its SlideRef default. A slide without
// `file` is therefore accepted, with an empty name.
base::Result<SlideRef> slide_from(const base::Json& json) {
    if (!json.is_object()) return base::fail(broken("a slide is not an object"));
    SlideRef slide;
    for (const auto& [key, value] : json.items()) {
        if (key == "file") {
            slide.file = QM_TRY(text_member(value, key));
        } else if (key == "notes") {
            slide.notes = QM_TRY(text_member(value, key));
        } else if (key == "section") {
            slide.section = QM_TRY(text_member(value, key));
        } else if (key == "transition") {
            slide.transition = QM_TRY(text_member(value, key));
        } else if (key == "skip") {
            if (!value.is_boolean()) return base::fail(broken("`skip` is not true or false"));
            slide.skip = value.get<bool>();
        } else {
            // An unknown member is kept unchecked, whatever its type, for put_others to write
            // back.
            slide.other.emplace_back(key, value);
        }
    }
    return slide;
}

// The range test runs before the narrowing cast: 4294967296 is refused here, where the cast alone
// would turn it into 0. Negative and fractional numbers fail the first test.
base::Result<std::uint32_t> side_of(const base::Json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return base::fail(broken("`size` holds a number that is not a whole pixel count"));
    return std::uint32_t(value.get<std::uint64_t>());
}

// An entry replaces a member of the same name already in `json`. Lists filled by the parser hold
// no name the record knows, so they can't hide a field.
void put_others(base::Json& json, const OtherMembers& other) {
    for (const auto& [key, value] : other) json[key] = value;
}

}  // namespace

// The pointer leads into `other` and is good only until that list changes or the Deck goes away.
const base::Json* Deck::other_member(std::string_view name) const {
    auto it = std::ranges::find(other, name, &OtherMembers::value_type::first);
    return it == other.end() ? nullptr : &it->second;
}

base::Result<Deck> parse_deck(std::string_view bytes) {
    // A repeated member is refused: which of the two the page meant cannot be told.
    auto parsed = base::parse_json(bytes, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed) return base::fail(std::move(parsed.error()).context(std::string(unreadable)));
    if (!parsed->is_object()) return base::fail(broken("it is not an object"));
    Deck deck;
    for (const auto& [key, value] : parsed->items()) {
        if (key == "title") {
            deck.title = QM_TRY(text_member(value, key));
        } else if (key == "transition") {
            deck.transition = QM_TRY(text_member(value, key));
        } else if (key == "size") {
            if (!value.is_array() || value.size() != 2) return base::fail(broken("`size` is not two numbers"));
            deck.width = QM_TRY(side_of(value[0]));
            deck.height = QM_TRY(side_of(value[1]));
        } else if (key == "slides") {
            if (!value.is_array()) return base::fail(broken("`slides` is not a list"));
            for (const base::Json& entry : value) {
                SlideRef slide = QM_TRY(slide_from(entry));
                deck.slides.push_back(std::move(slide));
            }
        } else {
            deck.other.emplace_back(key, value);
        }
    }
    // One side under 16 replaces both, so the default proportions stay together: [8, 900] becomes
    // 1920 by 1080, not 1920 by 900.
    if (deck.width < 16 || deck.height < 16) {
        deck.width = 1920;
        deck.height = 1080;
    }
    return deck;
}

std::string write_deck_json(const Deck& deck) {
    base::Json json = base::Json::object();
    json["title"] = deck.title;
    json["size"] = {deck.width, deck.height};
    if (!deck.transition.empty()) json["transition"] = deck.transition;
    base::Json slides = base::Json::array();
    for (const SlideRef& slide : deck.slides) {
        base::Json entry = base::Json::object();
        entry["file"] = slide.file;
        if (!slide.notes.empty()) entry["notes"] = slide.notes;
        if (slide.skip) entry["skip"] = true;
        if (!slide.section.empty()) entry["section"] = slide.section;
        if (!slide.transition.empty()) entry["transition"] = slide.transition;
        put_others(entry, slide.other);
        slides.push_back(std::move(entry));
    }
    json["slides"] = std::move(slides);
    put_others(json, deck.other);
    std::string text = base::to_json_text_pretty(json);
    // An empty text from the serializer still yields a JSON object, which parse_deck reads as a
    // default deck.
    if (text.empty()) return "{}\n";
    return text + "\n";
}

Deck read_deck_json(const FileMap& files) {
    auto it = files.find("deck.json");
    // An entry can be present with null content, which counts as missing.
    if (it == files.end() || !it->second) return Deck{};
    auto parsed = parse_deck(*it->second);
    return parsed ? std::move(*parsed) : Deck{};
}

Deck read_deck_json(const LiveDeck& deck) {
    const Content text = deck.file("deck.json");
    if (!text) return Deck{};
    auto parsed = parse_deck(*text);
    return parsed ? std::move(*parsed) : Deck{};
}

}  // namespace slides
