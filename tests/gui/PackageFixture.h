#pragma once

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <set>
#include <string>

#include "copyjob/ItemRecord.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/Pictures.h"
#include "gui/GuiText.h"
#include "platform/Gbk.h"

// A data package as a copy job leaves it: the CSV and its picture folder,
// each item with two main pictures, one sale-property picture, two SKUs and
// a description showing one stored picture. Faults are planted by item
// number (1-based).
struct PackageFixture {
    int items = 72;
    int format = 5;
    int side = 160;               // the pictures' width and height
    std::set<int> noMainPicture;  // its first main picture's file is not there
    std::set<int> priceOut;       // price 0
    std::set<int> cutPicture;     // its first main picture ends half-way

    static QString Title(int n) {
        return QStringLiteral("测试宝贝%1号").arg(n, 3, 10, QLatin1Char('0'));
    }
    static std::string Id(int n) { return std::to_string(30000000000LL + n); }

    static QByteArray Jpeg(int side, int hue) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(hue % 360, 160, 230));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawEllipse(side / 4, side / 4, side / 2, side / 2);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 85);
        return bytes;
    }

    // Writes NAME.csv and NAME/ into `dir`; returns the package's path.
    QString write(const QString& dir, const QString& name = QStringLiteral("pkg")) const {
        using velmora::platform::Gbk;
        const QString folder = QDir(dir).filePath(name);
        QDir().mkpath(folder + QStringLiteral("/desc"));
        std::string csv = velmora::copyjob::PackageHeader(format);
        for (int n = 1; n <= items; ++n) {
            const std::string id = Id(n);
            const QByteArray picture = Jpeg(side, n * 37);
            auto save = [&](const QString& file, const QByteArray& bytes) {
                QFile out(QDir(folder).filePath(file));
                if (out.open(QIODevice::WriteOnly)) out.write(bytes);
            };
            velmora::copyjob::ItemRecord r;
            r.itemId = id;
            r.title = velmora::gui::ToGbk(Title(n));
            r.price = priceOut.count(n) ? "0" : std::to_string(10 + n) + ".50";
            r.num = std::to_string(n % 7 * 10);
            r.skus = r.price + ":5::1627207:28341;" + r.price + ":3::1627207:28320;;";
            r.property_alias = Gbk("1627207:28341:黑色;1627207:28320:白色;");
            for (int k = 1; k <= 3; ++k) {
                const std::string file = "m" + id + "_" + std::to_string(k);
                if (k < 3) {
                    r.pictures += velmora::copyjob::MainPictureEntry(file, k, format);
                } else {
                    r.pictures += velmora::copyjob::PropPictureEntry(file, "1627207:28341", format);
                }
                if (k == 1 && noMainPicture.count(n)) continue;
                save(QString::fromStdString(file + ".tbi"),
                     k == 1 && cutPicture.count(n) ? picture.left(picture.size() / 2) : picture);
            }
            const QString descFile = QStringLiteral("desc/%1.jpg").arg(QString::fromStdString(id));
            save(descFile, picture);
            r.desc = Gbk("<p>纯棉面料，舒适透气，") + velmora::gui::ToGbk(Title(n)) +
                     "</p><img src=\"file://" +
                     velmora::gui::ToPath(QDir(folder).filePath(descFile)).string() + "\">";
            csv += velmora::copyjob::PackageLine(r, format, "detail.tmall.com");
        }
        const QString path = QDir(dir).filePath(name + QStringLiteral(".csv"));
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::fromStdString(csv));
        return path;
    }
};
