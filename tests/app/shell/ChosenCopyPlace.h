#pragma once

// The detail's copy export told where to write, as if the user had chosen that file in its dialog.

#include "detail/views/CopyExport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace ulv::test {

class ChosenCopyPlace : public CopyDestinationChooser
{
public:
    explicit ChosenCopyPlace(std::filesystem::path file) : m_file(std::move(file)) {}
    std::optional<std::filesystem::path>
    chooseCopyDestination(const std::filesystem::path&, const std::string&, const std::string&) override
    {
        return m_file;
    }

private:
    std::filesystem::path m_file;
};

} // namespace ulv::test
