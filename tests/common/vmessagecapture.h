// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Test helper: keeps the messages logged while it lives, for a test to look at.
#ifndef VMESSAGECAPTURE_H
#define VMESSAGECAPTURE_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <initializer_list>

namespace VTest
{
// Installs itself as the message handler while it lives and keeps the messages its filter
// takes, from every thread; the others go on to the handler it replaced, which it puts back
// when it ends. Captures nest: the one made last sees every message first. A capture made in
// initTestCase() ends in cleanupTestCase(), before Qt Test restores its own handler.
class MessageCapture
{
public:
    // Whether a message is kept (and not passed on).
    using Filter = std::function<bool(QtMsgType type, const QMessageLogContext &context, const QString &message)>;

    explicit MessageCapture(Filter keep = warnings())
        : m_keep(std::move(keep))
        , m_outer(s_current)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = m_outer;
    }
    Q_DISABLE_COPY(MessageCapture)

    // The kept messages in the order they came.
    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // The same, each after its category and ": ".
    QStringList messagesWithCategory() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList list;
        for (int i = 0; i < m_messages.size(); ++i)
            list.append(m_categories.at(i) + QLatin1String(": ") + m_messages.at(i));
        return list;
    }
    int count() const { return messages().size(); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_messages.clear();
        m_categories.clear();
    }

    // Warnings and critical messages of any category.
    static Filter warnings() { return of({QtWarningMsg, QtCriticalMsg}); }
    // Every message: nothing reaches the output.
    static Filter everything()
    {
        return [](QtMsgType, const QMessageLogContext &, const QString &) { return true; };
    }
    // Messages of these types, and of these categories when any are named.
    static Filter of(std::initializer_list<QtMsgType> types, std::initializer_list<const char *> categories = {})
    {
        const QList<QtMsgType> typeList(types);
        QList<QByteArray> categoryList;
        for (const char *category : categories)
            categoryList.append(QByteArray(category));
        return [typeList, categoryList](QtMsgType type, const QMessageLogContext &context, const QString &) {
            return typeList.contains(type)
                && (categoryList.isEmpty() || categoryList.contains(QByteArray(context.category ? context.category : "")));
        };
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        for (MessageCapture *capture = s_current; capture; capture = capture->m_outer) {
            if (capture->m_keep(type, context, message)) {
                QMutexLocker lock(&capture->m_mutex);
                capture->m_messages.append(message);
                capture->m_categories.append(QLatin1String(context.category ? context.category : ""));
                return;
            }
            // The handler an outer capture replaced is reached through that capture.
            if (capture->m_previous != &MessageCapture::handle) {
                if (capture->m_previous)
                    capture->m_previous(type, context, message);
                return;
            }
        }
    }

    Filter m_keep;
    MessageCapture *const m_outer;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
    QStringList m_categories;
    static inline MessageCapture *s_current = nullptr;
};
} // namespace VTest

#endif
