# The settings component: pages in a side list, the search over their rows,
# groups and the five kinds of rows.
target_sources(qm_kit PRIVATE settings.cpp)
