// The program's own icons and the agents' logos are this target's
// resources; ui/assets.cpp reads them.
namespace ui {
void assets_data_linked() {}
}  // namespace ui
