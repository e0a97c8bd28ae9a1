#include "cli/StandardStreams.h"

#include <cstdlib>
#include <string_view>

#include "cli/KelmoCli.h"
#include "core/Errors.h"
#include "core/i18n/Translation.h"
#include "core/system/Environment.h"

namespace kelmo::cli {
namespace {

// The names the descriptors' failures are told under.
std::string descriptorName(int fd) {
    return fd == 1 ? "stdout" : "stderr";
}

}  // namespace

void GuardStandardDescriptors() {
    if (!FillClosedStandardDescriptors()) {
        std::_Exit(kExitRefused);
    }
}

DescriptorBuffer::DescriptorBuffer(int fd)
    : file_(SystemFile::standardStream(fd, descriptorName(fd))) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// finish() has normally written and closed it all; otherwise the rest goes out here.
DescriptorBuffer::~DescriptorBuffer() {
    if (file_.isOpen()) {
        sync();
    }
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (sync() != 0) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (failure_) {
        // Later lines are dropped: half of a run's output is not written after a failure.
        return -1;
    }
    try {
        file_.writeAll(buffer_.data(), size);
    } catch (const FileError& e) {
        failure_ = FailureReason(e, file_.path());
        return -1;
    }
    return 0;
}

std::optional<std::string> DescriptorBuffer::finish() {
    sync();
    try {
        file_.close();
    } catch (const FileError& e) {
        if (!failure_) {
            failure_ = FailureReason(e, file_.path());
        }
    }
    return failure_;
}

StandardStreams::StandardStreams()
    : outBuffer_(1), errBuffer_(2), out_(&outBuffer_), err_(&errBuffer_) {
    err_.tie(&out_);
    err_.setf(std::ios::unitbuf);
    if (IsConsole(1)) {
        out_.setf(std::ios::unitbuf);
    }
}

int StandardStreams::finish(int status) {
    if (const std::optional<std::string> failure = outBuffer_.finish()) {
        err_ << "kelmo-cli: " << FormatText(Tr("write error: %s"), {*failure}) << '\n';
        status = kExitRefused;
    }
    if (errBuffer_.finish()) {
        status = kExitRefused;
    }
    return status;
}

}  // namespace kelmo::cli
