/*
 * Builds one of three reports from the store and writes it as PDF or CSV. The kind, the output
 * choice and the dates are checked before the program state or the store is touched. The request
 * then goes to TotalsReports, and the lines it returns go to writePdf or writeCsv. The JSON names
 * the report and the file with the number of lines, and for a PDF also the pages. Both writers put
 * the finished file in place as their last step.
 */
#include "cli/ReportCommand.h"

#include "base/ProgramFolder.h"
#include "base/ProgramState.h"
#include "cli/CommandError.h"
#include "cli/CommandOptions.h"
#include "reports/ReportPainter.h"
#include "reports/TotalsReports.h"
#include "store/StoreDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

QDate dateOption(const CommandOptions& options, const QString& name)
{
    // An option that was not given yields a null date, while one that was given must be readable
    // or the command ends.
    if (!options.has(name))
        return {};
    const QString text = options.value(name).trimmed();
    // Qt's ISO reader also accepts a date followed by more text, such as "2024-03-01T10:00". The
    // trimmed text must therefore be exactly 10 characters long as well.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid() || text.size() != 10)
        throw CommandError(QStringLiteral("--%1: '%2' is not a date (YYYY-MM-DD)").arg(name, options.value(name)));
    return date;
}

// Pages of the report in a PDF file; the file appears only when every page was written.
int writePdf(const ReportLines& lines, const QString& path)
{
    const QString temporary = path + QStringLiteral(".part");
    int pages = 0;
    {
        // The writer has a block of its own because the PDF is finished and closed when it is
        // destroyed, and that has to happen before the file is renamed.
        QPdfWriter writer(temporary);
        writer.setResolution(300);
        writer.setTitle(lines.name);
        writer.setCreator(QStringLiteral("Quorvane"));
        ReportPainter::preparePage(writer);
        pages = ReportPainter(lines).paint(writer);
    }
    // No pages means that painting failed, so the partial file is removed and an earlier report at
    // path is left alone.
    if (pages == 0) {
        QFile::remove(temporary);
        throw CommandError(QStringLiteral("cannot write %1").arg(path));
    }
    // QFile::rename does not overwrite, so an earlier report has to go first.
    QFile::remove(path);
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        throw CommandError(QStringLiteral("cannot write %1").arg(path));
    }
    return pages;
}

void writeCsv(const ReportLines& lines, const QString& path)
{
    QSaveFile file(path);
    // The steps are chained so that commit is reached only after all lines were written; until
    // then a file already at path is untouched.
    if (!file.open(QIODevice::WriteOnly) || !lines.writeCsv(file) || !file.commit())
        throw CommandError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

namespace ReportCommand {

QByteArray run(const QStringList& arguments)
{
    // Without arguments this is an empty string, which the list below refuses like any other
    // unknown kind.
    const QString kind = arguments.value(0);
    // The order counts: positions 0 and 1 select the first two reports further down, and the last
    // branch takes what remains, taxfees.
    const QStringList kinds = {QStringLiteral("totals"), QStringLiteral("fraud"), QStringLiteral("taxfees")};
    if (!kinds.contains(kind))
        throw CommandError(QStringLiteral("report needs one of totals, fraud, taxfees"), CommandError::Usage);
    const CommandOptions options(
        arguments.mid(1), {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("pdf"), QStringLiteral("csv")},
        {});
    if (options.has(QStringLiteral("pdf")) == options.has(QStringLiteral("csv")))
        throw CommandError(QStringLiteral("report needs either --pdf FILE or --csv FILE"), CommandError::Usage);

    ReportRequest request;
    request.range.from = dateOption(options, QStringLiteral("from"));
    request.range.to = dateOption(options, QStringLiteral("to"));
    if (request.range.isReversed())
        throw CommandError(QStringLiteral("From Date cannot be after To Date"));

    ProgramState state;
    if (!state.start())
        throw CommandError(state.errorString());
    request.company = state.settings().company;
    request.defaultCurrency = state.settings().defaultCurrency;

    const QString dataFolder = ProgramFolder::dataFolder();
    if (!QFileInfo::exists(QDir(dataFolder).filePath(StoreDatabase::storeFileName())))
        throw CommandError(QStringLiteral("no store in %1").arg(QDir::toNativeSeparators(dataFolder)));
    StoreDatabase database;
    database.open(dataFolder);

    ReportLines lines;
    if (kind == kinds.at(0))
        lines = TotalsReports::productRegistrations(database, state.formats(), request);
    else if (kind == kinds.at(1))
        lines = TotalsReports::fraudulentRegistrations(database, state.formats(), request);
    else
        lines = TotalsReports::taxAndFees(database, state.formats(), request);

    QJsonObject result{{QStringLiteral("report"), lines.name},
                       {QStringLiteral("title"), lines.rangePhrase},
                       {QStringLiteral("lines"), lines.lines.size()}};
    if (options.has(QStringLiteral("pdf"))) {
        const QString path = options.value(QStringLiteral("pdf"));
        // The PDF is written while the result is being filled, so a failed write throws and no
        // JSON line is returned for it.
        result.insert(QStringLiteral("pages"), writePdf(lines, path));
        result.insert(QStringLiteral("out"), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    } else {
        const QString path = options.value(QStringLiteral("csv"));
        writeCsv(lines, path);
        result.insert(QStringLiteral("out"), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    }
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

} // namespace ReportCommand
