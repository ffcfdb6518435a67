# The commit box, the stash view, the history and conflict views.
