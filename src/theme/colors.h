/*
 * Ties a fixed table of key names to a same-sized array of texts, so that a position stands for
 * the same key in both. A name given by a caller is turned into its position by color_key_index,
 * and get and set then work on the slot found there. Nothing here looks inside a text: a misspelt
 * colour is stored, compared and written back like a good one. Each ThemeColors owns its slots,
 * while the key table is constant and shared.
 */
#pragma once

// The colour block of a theme entry: 140 optional colour texts under fixed
// keys, kept exactly as written; the texts are parsed only when a theme is
// applied.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace theme {

// Sizes both the key table and the slots of ThemeColors, and is the exact length from_json accepts
// for an array. It has to change together with the table: an initializer list longer than this
// count does not compile, but a shorter one does and leaves empty names at the end, which to_json
// would then write as an empty key. The length error in from_json spells the number out as text,
// so that wording has to be changed by hand as well.
inline constexpr std::size_t color_key_count = 140;

// The keys in their fixed order: the order of writing and of the array form.
inline constexpr std::array<std::string_view, color_key_count> color_keys = {"accent.background",
                                                                             "accent.foreground",
                                                                             "accordion.background",
                                                                             "background",
                                                                             "border",
                                                                             "button.background",
                                                                             "button.active.background",
                                                                             "button.foreground",
                                                                             "button.hover.background",
                                                                             "button.danger.background",
                                                                             "button.danger.active.background",
                                                                             "button.danger.foreground",
                                                                             "button.danger.hover.background",
                                                                             "button.info.background",
                                                                             "button.info.active.background",
                                                                             "button.info.foreground",
                                                                             "button.info.hover.background",
                                                                             "button.primary.background",
                                                                             "button.primary.active.background",
                                                                             "button.primary.foreground",
                                                                             "button.primary.hover.background",
                                                                             "button.secondary.background",
                                                                             "button.secondary.active.background",
                                                                             "button.secondary.foreground",
                                                                             "button.secondary.hover.background",
                                                                             "button.success.background",
                                                                             "button.success.active.background",
                                                                             "button.success.foreground",
                                                                             "button.success.hover.background",
                                                                             "button.warning.background",
                                                                             "button.warning.active.background",
                                                                             "button.warning.foreground",
                                                                             "button.warning.hover.background",
                                                                             "group_box.background",
                                                                             "group_box.foreground",
                                                                             "group_box.title.foreground",
                                                                             "caret",
                                                                             "chart.1",
                                                                             "chart.2",
                                                                             "chart.3",
                                                                             "chart.4",
                                                                             "chart.5",
                                                                             "chart.bullish",
                                                                             "chart.bearish",
                                                                             "chart.grid",
                                                                             "danger.background",
                                                                             "danger.active.background",
                                                                             "danger.foreground",
                                                                             "danger.hover.background",
                                                                             "description_list.label.background",
                                                                             "description_list.label.foreground",
                                                                             "drag.border",
                                                                             "drop_target.background",
                                                                             "foreground",
                                                                             "info.background",
                                                                             "info.active.background",
                                                                             "info.foreground",
                                                                             "info.hover.background",
                                                                             "input.border",
                                                                             "link",
                                                                             "link.active",
                                                                             "link.hover",
                                                                             "list.background",
                                                                             "list.active.background",
                                                                             "list.active.border",
                                                                             "list.even.background",
                                                                             "list.head.background",
                                                                             "list.hover.background",
                                                                             "muted.background",
                                                                             "muted.foreground",
                                                                             "popover.background",
                                                                             "popover.foreground",
                                                                             "primary.background",
                                                                             "primary.active.background",
                                                                             "primary.foreground",
                                                                             "primary.hover.background",
                                                                             "progress.bar.background",
                                                                             "ring",
                                                                             "scrollbar.background",
                                                                             "scrollbar.thumb.background",
                                                                             "scrollbar.thumb.hover.background",
                                                                             "secondary.background",
                                                                             "secondary.active.background",
                                                                             "secondary.foreground",
                                                                             "secondary.hover.background",
                                                                             "selection.background",
                                                                             "sidebar.background",
                                                                             "sidebar.accent.background",
                                                                             "sidebar.accent.foreground",
                                                                             "sidebar.border",
                                                                             "sidebar.foreground",
                                                                             "sidebar.primary.background",
                                                                             "sidebar.primary.foreground",
                                                                             "skeleton.background",
                                                                             "slider.background",
                                                                             "slider.thumb.background",
                                                                             "success.background",
                                                                             "success.foreground",
                                                                             "success.hover.background",
                                                                             "success.active.background",
                                                                             "switch.background",
                                                                             "switch.thumb.background",
                                                                             "tab.background",
                                                                             "tab.active.background",
                                                                             "tab.active.foreground",
                                                                             "tab_bar.background",
                                                                             "tab_bar.segmented.background",
                                                                             "tab.foreground",
                                                                             "table.background",
                                                                             "table.active.background",
                                                                             "table.active.border",
                                                                             "table.even.background",
                                                                             "table.head.background",
                                                                             "table.head.foreground",
                                                                             "table.foot.background",
                                                                             "table.foot.foreground",
                                                                             "table.hover.background",
                                                                             "table.row.border",
                                                                             "title_bar.background",
                                                                             "title_bar.border",
                                                                             "status_bar.background",
                                                                             "status_bar.border",
                                                                             "warning.background",
                                                                             "warning.active.background",
                                                                             "warning.hover.background",
                                                                             "warning.foreground",
                                                                             "overlay",
                                                                             "window.border",
                                                                             "base.blue",
                                                                             "base.blue.light",
                                                                             "base.cyan",
                                                                             "base.cyan.light",
                                                                             "base.green",
                                                                             "base.green.light",
                                                                             "base.magenta",
                                                                             "base.magenta.light",
                                                                             "base.red",
                                                                             "base.red.light",
                                                                             "base.yellow",
                                                                             "base.yellow.light"};

// The index of a key, compared byte for byte; none for any other name.
std::optional<std::size_t> color_key_index(std::string_view key);

// A fresh object has no text in any slot. A missing text is a state of its own and differs from an
// empty string, which counts as present; after reading an object, a key that was left out and a
// key given as null both end up missing. Copying copies the texts, so a copy can be changed
// without touching its source. There is no lock inside, so a thread that writes needs outside
// synchronisation with threads that read the same object.
struct ThemeColors {
    // Slot i belongs to color_keys[i]: "border" is the fifth key, so its text is values[4]. The
    // pairing rests on position alone. A new key placed before "border" would move it to slot 5
    // and shift the later ones too, so an array written for the old order would no longer fit,
    // while objects are matched by name and still read the same. Code that indexes this member
    // directly must stay below color_key_count.
    std::array<std::optional<std::string>, color_key_count> values;

    // Answers with a reference, not a copy. For a known key it points into values, so it lasts
    // only as long as this object and shows later changes made through set; copy the text if it
    // has to outlive either. The key must be spelt exactly as in the table, so "Border" does not
    // match. An unknown name goes to QM_ASSERT, and when that yields false the reference is to one
    // empty optional kept for the run, which looks the same as a key without a text.
    const std::optional<std::string>& get(std::string_view key) const;
    // Takes the new text by value and moves it into the slot, so a caller done with its string can
    // move it in and avoid a copy. Passing std::nullopt clears the slot; passing "" does not, it
    // leaves a present but empty text. The text is not checked, so a bad colour goes unreported
    // here. The key follows the same rule as in get, and an unknown one, once QM_ASSERT has
    // yielded false, leaves the slots as they were.
    void set(std::string_view key, std::optional<std::string> text);
    // Walks all the slots on each call, so the result runs from 0 for a fresh object to 140. It
    // says nothing about whether the texts are valid: with "border" set to "#fff", "ring" set to
    // "" and the rest missing, the answer is 2.
    std::size_t present_count() const;

    // Accepts two shapes. In an object, members are matched by name in any order and names outside
    // the table are skipped: {"border": "#fff", "colour": 7} gives one text, since the value under
    // the unknown name is never looked at. In an array, position decides, and the length must be
    // exactly color_key_count, with null for keys without a text. In both shapes a value for a
    // known slot that is neither a string nor null fails the whole read, and the caller gets an
    // error instead of a partly filled object.
    [[nodiscard]] static base::Result<ThemeColors> from_json(const base::Json& value);
    // Writes every key, with null for a slot without a text, so the output names all the keys and
    // not just those that were set. Members are inserted in table order. Since from_json turns
    // null back into a missing text and keeps strings unchanged, reading the result gives an
    // object equal to this one, with "" and missing still told apart. The array form is accepted
    // on reading but not produced here.
    base::Json to_json() const;

    // Compares the slots as text, not as colours: "#fff" and "#FFF" are unequal, and so are "" and
    // a missing text, while two missing texts are equal. A false result therefore means that the
    // blocks are written differently, not that they would look different. Being defaulted, it also
    // takes in any member added later.
    friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

}  // namespace theme
