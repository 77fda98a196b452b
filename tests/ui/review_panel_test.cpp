#include "ui/main_window_fixture.h"
#include "ui/review_panel.h"

#include <QListView>
#include <QScrollBar>

namespace inkshade {
namespace {

using test::colourNear;
using test::Scene;

[[maybe_unused]] ReviewPanel* panelOf(Scene& s) { return s.view().findChild<ReviewPanel*>(QStringLiteral("reviewPanel")); }

TEST(ReviewPanel, Look) {
    Scene s;
    s.saveGrab("empty");
    s.services->names = Scene::someNames().mid(0, 8);
    s.load({s.textFile("a.txt", Scene::someNames().join("、") + "山田太郎"), s.textFile("b.txt", "佐藤花子")});
    s.decide(2, MaskDecision::mask, 1);
    s.decide(1, MaskDecision::keep, 3);
    s.model().selectGroup(s.model().groups()[1]->key());
    s.model().setMappingOpen(true);
    s.model().notify();
    QCoreApplication::processEvents();
    s.saveGrab("groups");
}

}  // namespace
}  // namespace inkshade
namespace inkshade {
TEST(ReviewPanelDebug, Geometry) {
    test::Scene s;
    s.loadTextWithGroups(3);
    s.decide(2, MaskDecision::mask);
    s.model().setMappingOpen(true);
    s.model().notify();
    QCoreApplication::processEvents();
    for (const char* n : {"mappingDrawer", "drawerHeader", "drawerBox", "tokenList", "drawerEmpty", "groupList", "emptyState", "reviewHeader"}) {
        QWidget* w = s.view().findChild<QWidget*>(n);
        qDebug() << n << w->geometry() << w->isVisible() << w->sizeHint() << w->minimumSizeHint();
    }
}
}
