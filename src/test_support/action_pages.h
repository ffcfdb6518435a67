#pragma once

// Pages that the page actions are tried on, the same whichever browser
// link carries them: a page taller than any window, and two boxes to drag
// one onto the other (the page records the press and the drop).

namespace qm_test {

inline constexpr const char* long_page =
    R"html(<!doctype html><title>Long</title><div style="height:5000px">top</div>
<button id=bottom>Bottom</button>)html";

inline constexpr const char* drag_page = R"html(<!doctype html><title>Drag</title>
<div id=source style="position:absolute;left:20px;top:20px;width:80px;height:80px;background:#c00"></div>
<div id=target style="position:absolute;left:300px;top:20px;width:80px;height:80px;background:#0c0"></div>
<script>window.record = []; let held = false;
source.addEventListener('mousedown', () => { held = true; record.push('down'); });
addEventListener('mouseup', (e) => { if (held && document.elementFromPoint(e.clientX, e.clientY) === target)
  record.push('dropped'); held = false; });</script>)html";

}  // namespace qm_test
