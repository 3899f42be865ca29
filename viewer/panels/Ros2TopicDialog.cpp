/*
 * Offers the topics found on the ROS 2 domain and lets the user pick or type one. The constructor
 * posts the opening of the list to the DDS thread and starts a timer; each refresh() reads the
 * list on that thread and sends copies back to the GUI thread, where showTopics() rebuilds the
 * rows. Picking a row only writes its name into the line edit, so topic() has a single source for
 * picked and typed names alike.
 */
#include "panels/Ros2TopicDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/DdsThread.h"
#include "session/toGuiThread.h"

namespace {

constexpr int kRefreshMsec = 500;

}  // namespace

Ros2TopicDialog::Ros2TopicDialog(DdsThread& dds, const QString& topic, QWidget* parent)
    : QDialog(parent),
      dds_(dds),
      list_(std::make_shared<vlo::Ros2TopicList>()),
      topics_(new QListWidget(this)),
      topic_(new QLineEdit(topic, this)),
      state_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(tr("Open ROS 2 topic"));
    setObjectName(QStringLiteral("ros2_topic_dialog_"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("LaserScan topics on the ROS 2 domain:"), this));
    layout->addWidget(topics_);
    state_->setWordWrap(true);
    layout->addWidget(state_);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("&Topic:"), this);
    label->setBuddy(topic_);
    row->addWidget(label);
    row->addWidget(topic_);
    layout->addLayout(row);
    layout->addWidget(buttons_);
    topic_->setObjectName(QStringLiteral("ros2_topic_name_"));
    topics_->setObjectName(QStringLiteral("ros2_topic_list_"));
    resize(460, 320);
    state_->setText(tr("Looking for topics…"));

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(topic_, &QLineEdit::textChanged, this, [this](const QString& text) {
        buttons_->button(QDialogButtonBox::Open)->setEnabled(!text.trimmed().isEmpty());
    });
    // There may be no current row, hence the null check. Greyed rows are not LaserScan topics and
    // must not reach the line edit.
    connect(topics_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && (item->flags() & Qt::ItemIsEnabled)) {
            topic_->setText(item->data(Qt::UserRole).toString());
        }
    });
    connect(topics_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) {
            // The name goes in before accept(), because the caller reads topic() from the line
            // edit afterwards.
            topic_->setText(item->data(Qt::UserRole).toString());
            accept();
        }
    });

    // The task holds its own reference to the list instead of this, so it stays valid if the
    // dialog is closed before the task runs. It is posted ahead of the first refresh(), which
    // reads the opened list.
    std::shared_ptr<vlo::Ros2TopicList> list = list_;
    dds_.post([list] { list->open(); });
    timer_.setInterval(kRefreshMsec);
    connect(&timer_, &QTimer::timeout, this, &Ros2TopicDialog::refresh);
    timer_.start();
    refresh();
}

// The list leaves the domain on the DDS thread, after the refreshes queued.
Ros2TopicDialog::~Ros2TopicDialog() {
    std::shared_ptr<vlo::Ros2TopicList> list = std::move(list_);
    dds_.post([list]() mutable { list.reset(); });
}

void Ros2TopicDialog::refresh() {
    // At most one request is under way: when the DDS thread takes longer than the interval, timer
    // ticks are skipped instead of piling up. The flag is read and written on the GUI thread only.
    if (asking_) {
        return;
    }
    asking_ = true;
    // The dialog may be gone by the time the answer is ready; a QPointer then turns null, where a
    // plain pointer would dangle. The task on the DDS thread just passes it on.
    QPointer<Ros2TopicDialog> self(this);
    std::shared_ptr<vlo::Ros2TopicList> list = list_;
    dds_.post([self, list] {
        // Everything the dialog needs is copied out here, so the GUI thread does not touch the
        // list while the DDS thread works on it.
        std::vector<vlo::Ros2TopicList::Topic> topics = list->topics();
        const int domain = list->domain();
        const QString failure = QString::fromStdString(list->what());
        toGuiThread(self, [topics = std::move(topics), domain, failure](Ros2TopicDialog& d) {
            d.asking_ = false;
            d.showTopics(topics, domain, failure);
        });
    });
}

void Ros2TopicDialog::showTopics(const std::vector<vlo::Ros2TopicList::Topic>& topics, int domain,
                                 const QString& failure) {
    // A failure ends the polling for this dialog. Rows already shown stay, and a topic can still
    // be typed and opened.
    if (!failure.isEmpty()) {
        state_->setText(tr("Cannot look at the ROS 2 domain: %1").arg(failure));
        timer_.stop();
        return;
    }
    // Must be read before clear(), which deletes the items. The bare name in UserRole identifies
    // the topic, since the row's text changes with the number of publishers.
    const QString chosen =
        topics_->currentItem() ? topics_->currentItem()->data(Qt::UserRole).toString() : QString();
    topics_->clear();
    int scans = 0;
    for (const vlo::Ros2TopicList::Topic& t : topics) {
        const QString name = QString::fromStdString(t.name);
        QString text = t.publishers == 1 ? tr("%1  (1 publisher)").arg(name)
                                         : tr("%1  (%2 publishers)").arg(name).arg(t.publishers);
        if (!t.laser_scan) {
            text += tr("  %1: not a LaserScan").arg(QString::fromStdString(t.type));
        }
        auto* item = new QListWidgetItem(text, topics_);
        item->setData(Qt::UserRole, name);
        if (!t.laser_scan) {
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        } else {
            ++scans;
            if (name == chosen) {
                topics_->setCurrentItem(item);
            }
        }
    }
    // Counts only the selectable rows: three topics of which one is a LaserScan read as 1.
    state_->setText(scans == 0   ? tr("No LaserScan topic on domain %1 yet; looking…").arg(domain)
                    : scans == 1 ? tr("1 LaserScan topic on domain %1").arg(domain)
                                 : tr("%1 LaserScan topics on domain %2").arg(scans).arg(domain));
}

QString Ros2TopicDialog::topic() const {
    return topic_->text().trimmed();
}

QStringList Ros2TopicDialog::rows() const {
    QStringList out;
    for (int i = 0; i < topics_->count(); ++i) {
        out << topics_->item(i)->text();
    }
    return out;
}

QString Ros2TopicDialog::stateText() const {
    return state_->text();
}
