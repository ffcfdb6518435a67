/*
 * Fixed text for the XML inside a PowerPoint package, held as compile-time string views over
 * literals. Most entries are bare namespace URIs, to be wrapped in an xmlns attribute by whoever
 * writes the part, while two are ready-made XML and the last three are content types. Because they
 * are inline constexpr, including this header in many sources still gives one definition of each.
 */
#pragma once

// The namespace names and fixed pieces that every PowerPoint part shares.

#include <string_view>

namespace slides::ooxml {

// XML allows this declaration only at the very start of a document, so nothing, not even a space,
// may come before it in a part.
inline constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// The same URI is spelled out again inside the ready-made attributes below, so the two must stay
// equal.
inline constexpr std::string_view drawing = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view presentation = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view chart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view table = "http://schemas.openxmlformats.org/drawingml/2006/table";
// Unlike the relationships URI above, which qualifies r:id attributes within a part, this one is
// the namespace of the .rels files themselves.
inline constexpr std::string_view package_relationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view content_types = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view spreadsheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// xmlns:a, xmlns:r and xmlns:p, in that order.
inline constexpr std::string_view namespaces =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
// The properties of a shape tree itself; it opens every p:spTree.
inline constexpr std::string_view group_header =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>)"
    R"(<a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm>)"
    R"(</p:grpSpPr>)";
// Content types name the kind of a part and are not namespaces, so they never belong in an xmlns
// attribute.
inline constexpr std::string_view slide_type = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
inline constexpr std::string_view notes_slide_type =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
inline constexpr std::string_view chart_type = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

}  // namespace slides::ooxml
