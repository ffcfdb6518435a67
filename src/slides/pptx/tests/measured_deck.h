/*
 * Holds the measured record of a two-slide deck as JSON text, kept as a compile-time constant. The
 * tests parse it anew for each package they write and hand the result to the writer together with
 * a site folder, which supplies the files that "src" names. Many expected values are worked out
 * from this text: shape ids, relationship numbers, media counts, typefaces and the messages about
 * what is left out. A change to an item, its place or its words therefore has to be carried into
 * those expectations.
 */
#pragma once

// A measured deck as the render page answers it, with one item of every
// kind: text boxes with a list and a link, painted shapes and a line, a
// table with spans, a picture of the deck, a picture the page drew, and a
// chart; notes on the first slide, a skipped slide already left out.

#include <string_view>

namespace slides::testing {

// The order within "items" matters, as shape ids count from 2 in that order: the sixth item of the
// first slide is expected as Picture 7, the second of the second slide as Chart 3. The photo is
// named twice yet must be stored once, while the WebP file and the "bubble" kind must be passed
// over. Some items omit fields, such as the spans in the second table row, so defaults are
// exercised too. The raw string keeps \n as two characters, which the JSON parser turns into a
// line break.
inline constexpr std::string_view measured_deck = R"json({
  "title": "Q3 review & <plan>",
  "size": [1920, 1080],
  "slides": [
    {"file": "slides/one.html", "notes": "Say hello\n\nthen go on", "transition": "fade", "background": "#fafafa",
     "items": [
       {"kind": "shape", "x": 0, "y": 0, "w": 1920, "h": 200, "rotate": 0, "shape": "rect", "fill": "#223344",
        "fillAlpha": 1, "stroke": "", "strokeWidth": 0, "radius": 0, "opacity": 1},
       {"kind": "text", "x": 120, "y": 60, "w": 900, "h": 90, "rotate": 0, "hang": 0, "valign": "top", "wrap": false,
        "paragraphs": [{"align": "left", "bullet": "none", "level": 0, "lineHeight": 1.2, "spaceAfter": 0,
          "runs": [{"text": "Quarterly results", "font": "Inter", "size": 72, "bold": true, "italic": false,
                    "underline": false, "strike": false, "color": "#ffffff", "alpha": 1, "spacing": 0, "link": "",
                    "mono": false}]}]},
       {"kind": "text", "x": 120, "y": 300, "w": 1200, "h": 200, "rotate": 0, "hang": 40, "valign": "top",
        "paragraphs": [
          {"align": "left", "bullet": "bullet", "level": 0, "lineHeight": 1.4, "spaceAfter": 12, "bulletColor": "#ff0000",
           "runs": [{"text": "Costs fell", "font": "Inter", "size": 36, "color": "#111111"}]},
          {"align": "left", "bullet": "number", "level": 1, "lineHeight": 1.4, "spaceAfter": 12,
           "runs": [{"text": "See the report", "font": "Inter", "size": 36, "color": "#111111",
                     "link": "https://example.com/report?a=1&b=2"}]}]},
       {"kind": "shape", "x": 100, "y": 900, "w": 600, "h": 4, "rotate": 0, "shape": "connector", "fill": "#336699",
        "fillAlpha": 1},
       {"kind": "picture", "x": 1300, "y": 300, "w": 400, "h": 300, "rotate": 0, "src": "media/photo.png",
        "radius": 20, "crop": {"left": 0.1, "right": 0.1}},
       {"kind": "picture", "x": 1300, "y": 700, "w": 100, "h": 100, "rotate": 15, "src": "media/photo.png",
        "radius": 50, "crop": null}
     ]},
    {"file": "slides/two.html", "notes": "", "transition": "", "background": "#ffffff",
     "items": [
       {"kind": "table", "x": 100, "y": 100, "w": 800, "h": 300, "rotate": 0, "columns": [400, 400],
        "rows": [
          {"h": 100, "cells": [{"header": true, "colspan": 2, "rowspan": 1, "fill": "#eeeeee", "line": "#000000",
                                "lineWidth": 2, "pad": [4, 8, 4, 8],
                                "paragraph": {"align": "center", "bullet": "none", "runs": [{"text": "Region", "font": "Georgia", "size": 28}]}}]},
          {"h": 100, "cells": [{"paragraph": {"runs": [{"text": "North", "font": "Georgia", "size": 28}]}},
                               {"paragraph": {"runs": [{"text": "12", "font": "Georgia", "size": 28}]}}]}]},
       {"kind": "chart", "x": 1000, "y": 100, "w": 800, "h": 600, "rotate": 0,
        "spec": {"type": "bar", "labels": ["Q1", "Q2", "Q3"],
                 "series": [{"name": "Sales", "values": [3, 4.5, 7]}, {"name": "Costs", "values": [2, 2.25, 3]}]},
        "colors": ["#4f7cff", "#2f4b99"], "text": "#333333", "font": "Inter"},
       {"kind": "picture", "x": 100, "y": 600, "w": 10, "h": 10, "rotate": 0,
        "data": "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg=="},
       {"kind": "picture", "x": 0, "y": 0, "w": 10, "h": 10, "src": "media/clip.webp"},
       {"kind": "bubble", "x": 0, "y": 0, "w": 10, "h": 10}
     ],
     "left": ["the drawing <svg> could not be drawn and is left out"]}
  ]
})json";

}  // namespace slides::testing
