#pragma once

// The program's own file picker, for where no desktop portal answers. Qt's
// dialog looks at the folders it shows on the thread that runs it, so it
// runs in a child of its own: a drive that stops answering while the
// dialog looks at it holds that child's window alone. The child is this
// program's own file started in its picker mode; it gets the prompt as one
// JSON argument and writes the choice to its standard output as JSON.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gui/services.h"

class QFileDialog;

namespace gui {

// The first argument that starts the program as a picker's child; nobody
// types it.
inline constexpr std::string_view picker_mode = "--path-picker";

// The program that shows the picker, with its first arguments; the
// prompt's own comes after them.
struct PickerProgram {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// This program's own file in its picker mode.
[[nodiscard]] base::Result<PickerProgram> own_picker_program();

// The prompter that shows `program`'s picker. A start folder on a drive is
// listed on the drive's lane first, and home taken when that has no answer
// by its deadline. The child belongs to the window that was active when the
// prompt was made (the program, without one) and is ended with it; a
// prompt so given up answers nothing. A child that ends without a choice
// is said in that window. Only a child that cannot be started at all gives
// way to the same dialog in this process.
std::shared_ptr<PathPrompter> child_path_prompter(PickerProgram program);

// The child's side: shows the dialog that `args` (the arguments after the
// mode) ask for, writes the choice and ends once it is closed, or once its
// standard input ends, the program having given the prompt up. `opened`
// is handed the dialog once it shows (a test's look at it). Answers the
// process's exit code.
int run_path_picker(std::span<const std::string> args, const std::function<void(QFileDialog&)>& opened = {});

}  // namespace gui
