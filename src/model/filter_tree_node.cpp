/*
 * Builds the default exclusion catalogue of six categories of file-extension patterns and
 * deep-copies trees so views can edit them. It also collects the checked leaf patterns in
 * breadth-first order.
 */
#include "model/filter_tree_node.h"

#include <QQueue>

// Recurses through every level, so the copy shares no nodes with the source; isIndeterminate is
// reset to false whatever the source had.
FilterTreeNode FilterTreeNode::deepCopy() const
{
    FilterTreeNode copy{name, isChecked, isCustom, false, {}};
    copy.children.reserve(children.size());
    for (const FilterTreeNode& child : children)
        copy.children << child.deepCopy();
    return copy;
}

namespace filter_tree_node {
namespace {

// Splits the space-separated list into "*.<ext>" leaf nodes that start with the category's checked
// state; "boxnote webdoc" gives *.boxnote and *.webdoc.
FilterTreeNode category(const QString& name, bool checked, const char* extensions)
{
    FilterTreeNode node{name, checked, false, false, {}};
    for (const QString& extension : QString::fromLatin1(extensions).split(QLatin1Char(' ')))
        node.children << FilterTreeNode{QStringLiteral("*.") + extension, checked, false, false, {}};
    return node;
}

}  // namespace

const QList<FilterTreeNode>& defaultFilters()
{
    // Function-local static, built on the first call and shared by all callers, who deep-copy it
    // before changing anything. Only Google Docs and Box Docs start checked.
    static const QList<FilterTreeNode> catalogue{
        category(QStringLiteral("Music"), false,
                 "aac aif aifc aiff ape au cdda dff dsf eaac flac kar l16 m3u m4a m4b m4p mid midi "
                 "mp1 mp2 mp3 mpc mpga ogg pcm pls ra ram snd tta wav wma"),
        category(QStringLiteral("Video"), false,
                 "3g2 3gp aaf amr ani asf asx avi dat dif divx dv dvr-ms f4v flv ifo m1v m2t m2ts "
                 "m2v m4u m4v mkv mov movie mp4 mpe mpeg mpeg1 mpeg2 mpeg4 mpg mts mxf mxu ogm ogv "
                 "qt qtx rec rm rmvb swf tp trp ts vob webm wmv wmv9 wmx xvid"),
        category(QStringLiteral("Image"), false,
                 "3fr ari arw bay bmp cap cgm cr2 crw dcr dcs dng drf elp erf fff gif ico ief iiq "
                 "ilbm jp2 jpe jpeg jpg k25 kdc lbm mac mef mng mos mrw nef nrw obm orf pbm pct pcx "
                 "pef pgm pic pict png pnm pnt pntg ppm psd ptx pxn qti qtif r3d raf ras raw rgb rw2 "
                 "sr2 srf srw svg tga tif tiff ufo wbmp x3f xpm xwd"),
        category(QStringLiteral("Document"), false,
                 "doc docx epub htm html key mobi numbers ods odt pages pdf pps ppsx ppt pptx prc "
                 "txt xls xlsx"),
        category(QStringLiteral("Google Docs"), true,
                 "gdoc gdraw gjam gform gscript gsheet gslides gtable"),
        category(QStringLiteral("Box Docs"), true, "boxnote webdoc"),
    };
    return catalogue;
}

QStringList checkedLeafNames(const QList<FilterTreeNode>& roots)
{
    QStringList names;
    // Holds pointers into roots; they stay valid because roots is const and nothing changes it
    // during the walk.
    QQueue<const FilterTreeNode*> queue;
    for (const FilterTreeNode& root : roots)
        queue.enqueue(&root);
    while (!queue.isEmpty()) {
        const FilterTreeNode* node = queue.dequeue();
        for (const FilterTreeNode& child : node->children)
            queue.enqueue(&child);
        // A checked category is never listed itself, only its checked leaves. With the defaults,
        // Music's leaves are unchecked and add nothing, while each Google Docs pattern, such as
        // *.gdoc, is listed.
        if (node->isChecked && node->children.isEmpty())
            names << node->name;
    }
    return names;
}

}  // namespace filter_tree_node
