# Building, drawing and driving the workspace screen.
