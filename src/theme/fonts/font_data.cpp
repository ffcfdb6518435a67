// The built-in font files are this target's resources; the code that reads
// them is in fonts/qt_text_system.cpp.
namespace theme {
void font_data_linked() {}
}  // namespace theme
