#include "core/system/FileBatch.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// Windows has no call that opens or closes many files at once: FileBatch.cpp makes the calls
// one by one.
void FileBatch::openInOneGo(std::span<const std::string* const> /*paths*/, unsigned /*flags*/,
                            std::size_t /*headSize*/, std::vector<OpenedFile>& /*files*/) {}

void FileBatch::closeInOneGo(std::vector<SystemFile>& /*files*/,
                             std::vector<std::optional<FileError>>& /*failures*/) {}

void FileBatch::transferInOneGo(std::span<FileTransfer>, std::vector<bool>&) {}

}  // namespace kelmo
