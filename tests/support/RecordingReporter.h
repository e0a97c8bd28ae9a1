/*
 * Flattens warnings, errors and failures into one list of string records that differ only in their
 * kind, so a test can compare a whole run afterwards, order between kinds included.
 */
#pragma once

#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/patch/Patcher.h"

// Keeps every report of the patcher, in order, instead of showing it.
struct RecordingReporter : kelmo::PatchReporter {
    struct Report {
        std::string kind;  // "warning", "error" or "failed"
        std::string message, path, reason;
    };
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override {
        reports.push_back({"warning", message, path, reason});
    }
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override {
        reports.push_back({"error", message, path, reason});
    }
    // The exception's text becomes the message and its detail the reason; both are copied, so the
    // record outlives it.
    void failed(const kelmo::Error& failure, const std::string& path) override {
        reports.push_back({"failed", failure.what(), path, failure.detail()});
    }
    std::vector<Report> reports;
};
