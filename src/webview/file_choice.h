#pragma once

// A page's file input answered by the program's own picker: what the page
// asks for as the picker's question.

#include "gui/services.h"
#include "web_engine/engine.h"

namespace webview {

// The picker starts in the folder of the path the input held before (a file
// chosen last, or the name offered to save as), else where the picker
// chooses.
gui::PathPromptOptions prompt_for(const web_engine::FileChoice& choice);

}  // namespace webview
