# The branch picker, its header, remote buttons and row actions.
