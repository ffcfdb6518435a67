# The UI test runner: step requests, the replay with its screenshots, look
# checks and screen-text checks, the look comparison, the run hub and queue,
# recording from an agent's actions, and the installed runner.
target_sources(qm_uitest PRIVATE
  runner/requests.cpp
  runner/support.cpp
  runner/look.cpp
  runner/run.cpp
  runner/recording.cpp
  runner/hub.cpp
  runner/install.cpp)
