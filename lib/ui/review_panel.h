#pragma once
// The review panel, the right-hand column of the main window: the header with the counters, the
// progress, the filter and the mask-all action, the warnings about what detection did not cover,
// the list of the visible groups (one row per group, matched to its group by key), the steps shown
// while there is nothing to review, and the drawer with the list of tokens of the masked groups.
//
// The panel refreshes its widgets in place at every change notification of the model and acts only
// by changing the model. The list is a model/view list: rows are painted, only the selected row is
// a widget with real buttons.

#include "app/app_model.h"
#include "ui/group_row.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QListView;

namespace inkshade {

class Btn;
class ReviewListModel;
class ReviewListView;
class TokenListModel;

class ReviewPanel : public QWidget {
    Q_OBJECT
public:
    // Asks the final check with a confirming label and a message; true when confirmed.
    using Confirm = std::function<QCoro::Task<bool>(QString, QString)>;

    ReviewPanel(AppModel& model, Confirm confirm, QWidget* parent = nullptr);
    ~ReviewPanel() override;

    // The confirmation, then every undecided group `mask` in one step.
    QCoro::Task<void> _maskAll();

    // The page list of a warning: items per document name, the name only with two or more open
    // documents.
    static QString pageList(const DocumentPages& pages, qsizetype openDocuments);
    // The texts of the warnings whose condition holds now, in their order.
    static QStringList warningTexts(const AppModel& model);

    QListView* groupList() const;
    // What the list's row shows now, by row.
    GroupRowLook rowLook(int row) const;
    int rowCount() const;
    // The selected row's widget, when the selected group is visible.
    GroupRow* selectedRow() const { return selectedRow_; }
    QListView* tokenList() const;

private:
    QWidget* _reviewHeader();
    QWidget* _reviewEmptyState();
    QWidget* _mappingDrawer();
    QWidget* _warningBox();

    void refresh();
    void refreshHeader();
    void refreshWarnings();
    void refreshList();
    void refreshDrawer();
    void placeSelectedRow();

    QPointer<AppModel> model_;
    Confirm confirm_;

    QLabel* remaining_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QWidget* progressBar_ = nullptr;
    QLabel* progressText_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    Btn* filter_ = nullptr;
    Btn* maskAll_ = nullptr;
    QList<QLabel*> warnings_;
    ReviewListModel* listModel_ = nullptr;
    ReviewListView* list_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QPointer<GroupRow> selectedRow_;
    QString shownSelection_;
    QWidget* drawer_ = nullptr;
    QWidget* drawerHeader_ = nullptr;
    QLabel* drawerTitle_ = nullptr;
    QLabel* drawerToggle_ = nullptr;
    QWidget* drawerBox_ = nullptr;
    TokenListModel* tokenModel_ = nullptr;
    QListView* tokenList_ = nullptr;
    QLabel* drawerEmpty_ = nullptr;
};

}  // namespace inkshade
