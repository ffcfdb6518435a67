// The icon files are this target's resources; kit/icons.cpp points the
// framework's icon set at them.
namespace kit {
void icon_data_linked() {}
}  // namespace kit
