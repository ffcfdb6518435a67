# The Chrome link: the native host, its registration, the bridge and the
# extension's files.
set(QM_BROWSER_LINK_SOURCES
  chrome_host.cpp
  chrome_registration.cpp)
