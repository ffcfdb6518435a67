// The bundled grammar files are this target's resources; the code that
// reads them is in bundled.cpp.
namespace syntax {
void grammar_data_linked() {}
}  // namespace syntax
