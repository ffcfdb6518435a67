/*
 * Names the log targets for parts of the store and gives macros that log under one of them, with
 * the warn and info forms fixing the level.
 */
#pragma once

// The store logs under one target per module, as "qm_store::<module>".

#include "base/log.h"

namespace store::log_target {
inline constexpr const char* migrations = "qm_store::migrations";
inline constexpr const char* settings = "qm_store::settings";
inline constexpr const char* projects = "qm_store::projects";
inline constexpr const char* schedules = "qm_store::schedules";
inline constexpr const char* helpers = "qm_store::helpers";
inline constexpr const char* sessions = "qm_store::sessions";
inline constexpr const char* writes = "qm_store::writes";
}  // namespace store::log_target

// Takes the level before the target, while QM_LOG_TO wants the target first, so the two swap
// places here.
#define STORE_LOG(level, target, ...) QM_LOG_TO(target, level, __VA_ARGS__)
#define STORE_LOG_WARN(target, ...) STORE_LOG(::base::log::Level::Warn, target, __VA_ARGS__)
#define STORE_LOG_INFO(target, ...) STORE_LOG(::base::log::Level::Info, target, __VA_ARGS__)
