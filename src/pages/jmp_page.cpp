/*
 * Builds two pages of the window. JmpPage lists the functions of link port pin 5 as radio buttons,
 * all bound to the Expert record's JMPMode field, with each button's index as its value. It also
 * has the temperature limits for the cooler and the heater, a warning and a drawn wiring example.
 * FieldBinding connects the radios and edits to the records, and recordChanged passes every record
 * change to it so the controls stay current. Rc433Page shows a read-only memo and five system code
 * check boxes, and the whole page starts disabled.
 */
#include "pages/jmp_page.h"

#include "lang/texts.h"
#include "pages/field_binding.h"
#include "pages/page_layout.h"
#include "pages/window_services.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quenda {

namespace {
// One radio button: its object name, its caption, and the condition under which it is enabled.
struct PinFunction {
    const char* name;
    const char* caption;
    EnableWhen when; // the temperature switches need the water sensor
};
constexpr EnableWhen kConnected = EnableWhen::Connected;
// In JMPMode order.
constexpr PinFunction kFunctions[] = {
    {"rbtJMPIRLearn", "IR remote control pairing (default)", kConnected},
    {"rbtJMPCloud", "Pull pin to ground during a cloud", kConnected},
    {"rbtJMPStorm", "Pull pin to ground during a thunderstorm", kConnected},
    {"rbtJMPCooler", "Pull pin to ground when temperature exceeds a value (cooler)", EnableWhen::Sensor},
    {"rbtJMPHeater", "Pull pin to ground when temperature falls below a value (heater)", EnableWhen::Sensor},
    {"rbtJMPLightning", "Pull pin to ground during a lightning", kConnected},
    {"rbtJMPTimer", "Scheduled (see \"Schedule\", column \"JMP pin\", in hundredths of a second)",
     kConnected},
    {"rbtJMPServo", "Servo (see \"Schedule\", column \"JMP pin\", possible values 800 to 2200\u00B5s)",
     kConnected},
    {"rbtJMPPWM", "PWM (see \"Schedule\", column \"JMP pin\", possible values 0 to 1000)", kConnected},
};

// Each limit edit is bound to the Expert field of the same name as a plain value, and raises
// rqSetExpert.
constexpr FieldBind kTemps[] = {
    {"edtTempCoolLow", RecordKind::Expert, "TempCoolLow", Conv::Value, rqSetExpert},
    {"edtTempCoolHigh", RecordKind::Expert, "TempCoolHigh", Conv::Value, rqSetExpert},
    {"edtTempHeatLow", RecordKind::Expert, "TempHeatLow", Conv::Value, rqSetExpert},
    {"edtTempHeatHigh", RecordKind::Expert, "TempHeatHigh", Conv::Value, rqSetExpert},
};

} // namespace

JmpPage::JmpPage(const QString& objectName, const QString& caption, WindowServices& win, QWidget* parent)
    : Page(objectName, caption, win, parent) {
    build();
}

void JmpPage::build() {
    auto* columns = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);

    for (const PinFunction& f : kFunctions) {
        // Each radio is enabled under its own condition, so only the cooler and heater need the
        // sensor.
        enableWhen(f.when, radio(left, this, f.name, QString::fromLatin1(f.caption)));
        // A hidden high-tide button is inserted right after the heater. It is not in kFunctions,
        // so it is bound to no mode; only its click handler is connected.
        if (QByteArrayView(f.name) == "rbtJMPHeater") {
            auto* highTide =
                radio(left, this, "rbtJMPHighTide",
                      QStringLiteral("Pull pin to ground during high tide")); // not translated: hidden
            highTide->setVisible(false);
            connect(highTide, &QRadioButton::clicked, this, &JmpPage::rbtJMPHighTideClick);
        }
    }
    left->addSpacing(8);
    for (const Bounds& b :
         {addBounds(left, this, "edtTempCoolLow", "edtTempCoolHigh",
                    QStringLiteral("Lower and upper temperature of the hysteresis for the cooler")),
          addBounds(left, this, "edtTempHeatLow", "edtTempHeatHigh",
                    QStringLiteral("Lower and upper temperature of the hysteresis for the heater"))}) {
        // Both limit edits of each pair are enabled only when the sensor is present.
        enableWhen(EnableWhen::Sensor, b.low);
        enableWhen(EnableWhen::Sensor, b.high);
    }
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    auto* warning = enableWhen(EnableWhen::Connected, new QLabel(QStringLiteral("CAUTION:"), this));
    warning->setObjectName(QStringLiteral("lblJMPWarning1"));
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    auto* text = enableWhen(
        EnableWhen::Connected,
        new QLabel(QStringLiteral("In these modes link port pin 5 will become an active low output, i.e. it "
                                  "will be pulled to ground during the events given. There is an example "
                                  "schematic on the right."),
                   this));
    text->setObjectName(QStringLiteral("lblJMPWarning2"));
    text->setWordWrap(true);
    // The minimum width keeps the wrapped warning from shrinking to a narrow column.
    text->setMinimumWidth(220);
    auto* img = new LinkSchematic(this);
    img->setObjectName(QStringLiteral("imgLink"));
    auto* top = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->addWidget(warning);
    words->addWidget(text);
    words->addStretch(1);
    top->addLayout(words, 1);
    top->addWidget(img, 0, Qt::AlignTop);
    right->addLayout(top);
    right->addStretch(1);
    columns->addLayout(right, 1);

    binding_ = new FieldBinding(win_, this);
    BindExtras focusedOnly;
    focusedOnly.raiseOnlyFocused = true;
    // The mode value is the button's position in kFunctions, which follows JMPMode order, so the
    // cooler button stands for 3. Each radio's extras set raiseOnlyFocused.
    for (int mode = 0; mode < int(std::size(kFunctions)); ++mode)
        binding_->add({kFunctions[mode].name, RecordKind::Expert, "JMPMode", Conv::Radio, rqSetExpert, mode},
                      0, 1, {}, focusedOnly);
    for (const FieldBind& row : kTemps)
        binding_->add(row);
}

void JmpPage::recordChanged(RecordKind kind) {
    // All refreshing of the bound controls is left to the binding.
    binding_->refresh(kind);
}

// ---- Schematic ----------------------------------------------------------------

LinkSchematic::LinkSchematic(QWidget* parent) : QWidget(parent) {
    // The fixed size fits the drawing, whose points reach about 200 across and 182 down.
    setFixedSize(220, 200);
}

void LinkSchematic::paintEvent(QPaintEvent*) {
    // +5 V through a relay coil (with its flyback diode) into pin 5; the device pulls
    // the pin to ground to switch the load.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    // The main wire runs down x = 70: +5 V at the top, a coil from 60 to 120, and the pin circle
    // at 176.
    const int x = 70;
    p.drawText(QRect(x - 40, 4, 80, 16), Qt::AlignCenter, QStringLiteral("+5 V"));
    p.drawLine(x, 22, x, 60);
    p.drawRect(x - 14, 60, 28, 60); // relay coil
    p.drawText(QRect(x - 60, 80, 40, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("K1"));
    p.drawLine(x, 120, x, 170);
    // Flyback diode beside the coil, cathode to +5 V.
    const int d = x + 50;
    p.drawLine(x, 40, d, 40);
    p.drawLine(d, 40, d, 80);
    p.drawLine(d, 100, d, 140);
    p.drawLine(x, 140, d, 140);
    // The triangle's tip points up at y = 86, and the bar at 84 marks the cathode on the +5 V
    // side.
    const QPointF tri[] = {{double(d - 10), 100.0}, {double(d + 10), 100.0}, {double(d), 86.0}};
    p.drawPolygon(tri, 3);
    p.drawLine(d - 10, 84, d + 10, 84);
    p.drawLine(d, 84, d, 86);
    // Pin 5 of the link port.
    p.drawEllipse(QPointF(x, 176), 6, 6);
    p.drawText(QRect(x + 12, 166, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pin 5 (JMP)"));
}

// ---- 433 MHz --------------------------------------------------------------------

Rc433Page::Rc433Page(const QString& objectName, const QString& caption, WindowServices& win, QWidget* parent)
    : Page(objectName, caption, win, parent) {
    auto* l = new QVBoxLayout(this);
    memo_ = enableWhen(EnableWhen::Connected, new QPlainTextEdit(this));
    memo_->setObjectName(QStringLiteral("memRC433"));
    memo_->setReadOnly(true);
    l->addWidget(memo_, 1);
    // Box 1 gets a translated caption in languageApplied; boxes 2 to 5 show only their number.
    for (int i = 1; i <= 5; ++i) {
        auto* c = enableWhen(EnableWhen::Connected, new QCheckBox(this));
        c->setObjectName(QStringLiteral("cbxRC433System%1").arg(i));
        if (i > 1) c->setText(QString::number(i));
        // All five boxes share the same click slot.
        connect(c, &QCheckBox::clicked, this, &Rc433Page::cbxRC433System1Click);
        l->addWidget(c);
        if (i == 1) system1_ = c;
    }
    // The whole page starts disabled, whatever the enabling conditions of its children.
    setEnabled(false);
    // Called here so that the memo and the first box have text from the start.
    languageApplied();
}

void Rc433Page::languageApplied() {
    memo_->setPlainText(Msg(QStringLiteral("RC433Memo")));
    system1_->setText(Msg(QStringLiteral("RC433SystemCode")));
}

} // namespace quenda
