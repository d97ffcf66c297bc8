// Storing the action-groups tree as the editor does after every outline edit, on the main
// thread: 500 action groups of 10 actions each in 10 categories, encoded and handed to the
// settings (an INI file in a temporary folder). One group is renamed before each save, as an
// edit would. Reports the time per save, once without and once with the settings file written
// out (which the settings store does on the main thread soon after). Aim: under 20 ms.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "actioneditors/vl_action_groups_tree_model.h"
#include "actions/vl_action_service.h"
#include "settings/preferences.h"

namespace {

VLActionGroupsNodeList makeTree() {
    VLActionGroupsNodeList categories;
    for (int c = 0; c < 10; ++c) {
        auto category = VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::category,
                                                          QStringLiteral("Category %1").arg(c));
        for (int g = 0; g < 50; ++g) {
            auto group = VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::action,
                                                           QStringLiteral("Group %1").arg(g));
            for (int a = 0; a < 10; ++a) {
                auto action = VLActionService::makeAction(allActionTypes()[size_t(a)]);
                action->field = QStringLiteral("FIELD%1").arg(a);
                group->actions.push_back(action->codable());
            }
            category->children.push_back(group);
        }
        categories.push_back(category);
    }
    return categories;
}

void saveTree(benchmark::State& state, bool writeFile) {
    QTemporaryDir folder;
    Preferences preferences(folder.filePath("Velora.ini"));
    VLActionGroupsTreeModel model(makeTree(), [&](const VLActionGroupsNodeList& contents) {
        VLActionGroupsTree::save(preferences, contents);
    });
    const QModelIndex renamed = model.indexForPath({0, 0, 0});
    int edit = 0;
    for (auto _ : state) {
        model.rename(renamed, QStringLiteral("Group %1").arg(++edit));
        if (writeFile)
            preferences.synchronize();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SaveActionGroupsTree(benchmark::State& state) {
    saveTree(state, false);
}
BENCHMARK(BM_SaveActionGroupsTree)->Unit(benchmark::kMillisecond);

void BM_SaveActionGroupsTreeAndWriteSettings(benchmark::State& state) {
    saveTree(state, true);
}
BENCHMARK(BM_SaveActionGroupsTreeAndWriteSettings)->Unit(benchmark::kMillisecond);

}  // namespace
