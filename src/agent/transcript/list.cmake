# The transcript list element and the thread's transcript upkeep.
