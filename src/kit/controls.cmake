# Controls: buttons, inputs, toggles, sliders, spinners, scroll bars and the
# icon set.
