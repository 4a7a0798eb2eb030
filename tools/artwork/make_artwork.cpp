// Draws Velmora's own pictures (splash, banners, navigation icons, badge
// frames, program icon) into PNG files. Run once when the artwork changes:
//   g++ -std=c++20 -fPIC make_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_artwork
//   QT_QPA_PLATFORM=offscreen ./make_artwork ../../src/gui/resources/pictures ../../packaging/icons
// The second folder receives the program icon at the sizes of the desktop's
// icon theme (velmora-N.png); packaging/icons/velmora.svg is the same drawing.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>

namespace {

// Shared palette. kOrange fills the splash mark, the shop banner, the badges and the program icon.
const QColor kDeep(0x1f, 0x4e, 0x8c);
const QColor kSky(0x4a, 0x90, 0xd9);
const QColor kOrange(0xff, 0x6a, 0x00);

// Output folder used by Save. main sets it from argv[1] before anything is drawn.
QString g_out;

// The file format follows the .png suffix appended to name.
void Save(const QImage& image, const QString& name) {
    image.save(g_out + "/" + name + ".png");
}

// ARGB32 cleared to transparent, so everything outside the drawn rounded shapes stays see-through.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void Splash() {
    QImage image = Canvas(460, 280);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs corner to corner, from kDeep at the top left to kSky at the bottom right.
    QLinearGradient g(0, 0, 460, 280);
    g.setColorAt(0, kDeep);
    g.setColorAt(1, kSky);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    // Each circle steps 30 left and 25 down from the last. The radius shrinks from 70 to 30 while
    // alpha rises from 18 to 48, leaving a faint cluster at the top right.
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(255, 255, 255, 18 + i * 6));
        p.drawEllipse(QPointF(380 - i * 30, 60 + i * 25), 70 - i * 8, 70 - i * 8);
    }
    p.setBrush(kOrange);
    p.drawRoundedRect(40, 70, 84, 84, 18, 18);
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The white V inside the orange square is the same mark that ProgramIconImage draws.
    p.drawPolyline(QPolygonF({QPointF(58, 92), QPointF(82, 136), QPointF(106, 92)}));
    p.setPen(Qt::white);
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(140, 70, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, "Velmora");
    f.setPixelSize(20);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(142, 118, 300, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("淘宝宝贝复制 · 数据包生成"));
    f.setPixelSize(14);
    p.setFont(f);
    p.drawText(QRect(40, 220, 380, 30), Qt::AlignLeft, "V3.16");
    Save(image, "splash");
}

void Banner(const QString& name, const QColor& accent, const QString& label) {
    // Every banner is 704 by 38, and its label box is 140 wide, starting 14 from the left.
    QImage image = Canvas(704, 38);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient holds the full accent at the left and a lighter accent at one quarter, then
    // fades to a pale colour at the right, so the white label sits on the strong part.
    QLinearGradient g(0, 0, 704, 0);
    g.setColorAt(0, accent);
    g.setColorAt(0.25, accent.lighter(160));
    g.setColorAt(1, QColor(0xf4, 0xf7, 0xfb));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(14, 0, 140, 38), Qt::AlignLeft | Qt::AlignVCenter, label);
    Save(image, name);
}

// kind picks the glyph, 1 to 7 in the order main passes them. Kind 7 also turns the tile red, and
// any other value draws only the bare tile.
void Icon(const QString& name, int kind) {
    QImage image = Canvas(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kind == 7 ? QColor(0xd9, 0x3a, 0x3a) : kSky);
    p.drawRoundedRect(2, 2, 36, 36, 9, 9);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
        case 1:  // home
            p.drawPolyline(QPolygonF({QPointF(10, 20), QPointF(20, 11), QPointF(30, 20)}));
            p.drawRect(14, 20, 12, 10);
            break;
        case 2:  // one item
            p.drawRect(13, 12, 14, 16);
            break;
        case 3:  // list
            for (int y : {13, 20, 27}) p.drawLine(12, y, 28, y);
            break;
        case 4:  // shop
            p.drawRect(11, 18, 18, 12);
            p.drawPolyline(
                QPolygonF({QPointF(9, 18), QPointF(13, 11), QPointF(27, 11), QPointF(31, 18)}));
            break;
        case 5:  // settings
            p.drawEllipse(QPointF(20, 20), 6, 6);
            // Eight ticks, one every 45 degrees, each running from radius 9 to radius 12 around
            // the small circle.
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                p.drawLine(QPointF(20 + 9 * std::cos(a), 20 + 9 * std::sin(a)),
                           QPointF(20 + 12 * std::cos(a), 20 + 12 * std::sin(a)));
            }
            break;
        case 6:  // help
            // Qt arc angles are in sixteenths of a degree. This draws the upper half of an ellipse
            // whose right end lies at (26, 15.5), where the stem begins.
            p.drawArc(QRectF(14, 10, 12, 11), 0, 180 * 16);
            p.drawLine(QPointF(26, 15.5), QPointF(20, 22));
            p.drawPoint(QPointF(20, 29));
            break;
        case 7:  // exit
            // The ring starts at 120 degrees and spans 300, leaving a 60-degree gap centred on the
            // top, and the vertical bar is drawn through that gap.
            p.drawArc(QRectF(11, 12, 18, 18), 120 * 16, 300 * 16);
            p.drawLine(20, 9, 20, 20);
            break;
    }
    Save(image, name);
}

// frame 0..2 gives three frames. The dot moves 2 pixels right per frame (x 17, 19, 21), frame 1 is
// slightly lighter, and the files are named badge1 to badge3.
void Badge(int frame) {
    QImage image = Canvas(96, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(frame == 1 ? kOrange.lighter(115) : kOrange);
    p.drawRoundedRect(1, 1, 94, 30, 15, 15);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17 + frame * 2, 16), 7, 7);
    p.setPen(Qt::white);
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(30, 0, 62, 32), Qt::AlignCenter, QString::fromUtf8("联系我们"));
    Save(image, QString("badge%1").arg(frame + 1));
}

// Drawn on a 64-unit grid and scaled, so every size is the same picture.
QImage ProgramIconImage(int size) {
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/64 maps the grid onto the canvas, e.g. a factor of 0.25 for 16 pixels, so
    // strokes and corners shrink with the picture.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawRoundedRect(2, 2, 60, 60, 14, 14);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(16, 18), QPointF(32, 48), QPointF(48, 18)}));
    // Ends painting before the image is returned. Otherwise p would be destroyed only after the
    // return value had been built.
    p.end();
    return image;
}

void ProgramIcon() {
    Save(ProgramIconImage(64), "velmora");
}

// Writes into dir, not g_out, one file per size with the size in its name.
void ThemeIcons(const QString& dir) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        ProgramIconImage(size).save(dir + QString("/velmora-%1.png").arg(size));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A QGuiApplication must exist before fonts and text rendering can be used.
    QGuiApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
    Splash();
    Banner("banner_start", kDeep, QString::fromUtf8("开始页面"));
    Banner("banner_single", QColor(0x2e, 0x8b, 0x57), QString::fromUtf8("单个采集"));
    Banner("banner_list", QColor(0x6a, 0x4c, 0x9c), QString::fromUtf8("列表采集"));
    Banner("banner_shop", kOrange.darker(110), QString::fromUtf8("店铺采集"));
    Banner("banner_settings", QColor(0x55, 0x60, 0x70), QString::fromUtf8("下载配置"));
    Banner("banner_help", QColor(0x1f, 0x7a, 0x8c), QString::fromUtf8("使用帮助"));
    const char* icons[7] = {"nav_start",    "nav_single", "nav_list", "nav_shop",
                            "nav_settings", "nav_help",   "nav_exit"};
    // Kinds are 1-based to match the cases in Icon.
    for (int i = 0; i < 7; ++i) Icon(icons[i], i + 1);
    for (int i = 0; i < 3; ++i) Badge(i);
    ProgramIcon();
    // Theme icons are produced only when a second folder is given.
    if (argc > 2) ThemeIcons(QString::fromLocal8Bit(argv[2]));
    return 0;
}
