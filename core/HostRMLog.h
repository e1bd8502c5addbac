/*
 * Gives the host manager one logging macro per level; being macros, they pass the line number of
 * the place that logs.
 */
#pragma once
// Log lines of the host manager.

#include "common/qroLogLine.h"

#define HOSTRM_ERROR(...) qrolog::line(qrolog::Level::Error, "HOST_RM", __LINE__, __VA_ARGS__)
#define HOSTRM_WARNING(...) qrolog::line(qrolog::Level::Warning, "HOST_RM", __LINE__, __VA_ARGS__)
#define HOSTRM_INFO(...) qrolog::line(qrolog::Level::Info, "HOST_RM", __LINE__, __VA_ARGS__)
#define HOSTRM_DEBUG(...) qrolog::line(qrolog::Level::Debug, "HOST_RM", __LINE__, __VA_ARGS__)
