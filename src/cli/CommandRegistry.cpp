#include "cli/AddCommand.h"
#include "cli/CheckCommand.h"
#include "cli/Command.h"
#include "cli/CopyCommand.h"
#include "cli/CredentialsCommand.h"
#include "cli/SetupCommand.h"

namespace velmora::cli {

const std::vector<std::unique_ptr<Command>>& Commands() {
    static const std::vector<std::unique_ptr<Command>> commands = [] {
        std::vector<std::unique_ptr<Command>> list;
        list.push_back(std::make_unique<CredentialsCommand>());
        list.push_back(std::make_unique<AddCommand>());
        list.push_back(std::make_unique<CopyCommand>());
        list.push_back(std::make_unique<CheckCommand>());
        list.push_back(std::make_unique<SetupCommand>());
        return list;
    }();
    return commands;
}

Command* FindCommand(const std::string& name) {
    for (const auto& command : Commands()) {
        if (command->name() == name) return command.get();
    }
    return nullptr;
}

}  // namespace velmora::cli
