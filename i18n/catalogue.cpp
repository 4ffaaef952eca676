#include "i18n/catalogue.h"

#include <array>

#include "i18n/lang.h"

namespace fm::i18n {

namespace {

// Every language holds these keys, in this order.
constexpr std::array<std::string_view, 93> kKeys = {
    "app",         "title",          "sub",        "brand",          "lang",
    "folder",      "hint",           "browse",     "fix",            "restore",
    "idle",        "selected",       "footer",     "working_fix",    "working_restore",
    "needfolder",  "browseTitle",    "confirmFix", "confirmRestore", "fixName",
    "restoreName", "actionFail",     "badroot",    "badtemplate",    "runningFix",
    "noTemplate",  "readFail",       "fixFail",    "noNeed",         "fixDone",
    "runningRestore", "restoreMismatch", "restoreDone",
    "lockWait",    "virtOn",         "virtNote",   "virtShadows",
    "undoPending", "undoIncomplete", "undoLeftAlone",
    "undoPendingDenied", "undoPendingUnreadable",
    "restoreNotBack", "restoreBlockedTemplate", "restoreBlockedCopy",
    // The command line's own texts.
    "cli_usage",
    "cli_help",
    "cli_missingCommand",
    "cli_unknownCommand",
    "cli_missingFolder",
    "cli_tooMany",
    "cli_unknownOption",
    "cli_langNeedsValue",
    "cli_unknownLang",
    "cli_threadsNeedsValue",
    "cli_badThreads",
    "cli_folder",
    "cli_running",
    "cli_yes",
    "cli_no",
    "cli_fingerprint",
    "cli_fonts",
    "cli_fontPresent",
    "cli_fontMissing",
    "cli_fontUnknown",
    "cli_fontSubstitute",
    "cli_templates",
    "cli_leftAlone",
    "cli_references",
    "cli_referencesLeftAlone",
    "cli_toReplace",
    "cli_leftAloneNote",
    "cli_wouldRewrite",
    "cli_wouldChangeNothing",
    "cli_wouldStopRead",
    "cli_wouldStop",
    "cli_wouldRefuse",
    "cli_restoreUses",
    "cli_restorePassesThrough",
    "cli_copiesNotVerified",
    "cli_noBackups",
    "cli_unfinished",
    "cli_unfinishedRun",
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    "cli_operationRunning",
    "cli_lisVirtualized",
    "cli_lisNot64",
    "cli_lisNotLevel",
    "cli_lisUnknown",
    "cli_notExecutable",
    "cli_storeProfile",
    "cli_storeDiffers",
    "cli_storeUnreadable",
    "virtNotReached",
};

// Inside the texts, "\r\n" and "\n" are the line breaks each text has; the
// two forms are not interchangeable. Every space is an ASCII space.
constexpr Entry kEnglishTexts[] = {
    {"app", "Halvoran | LIS Software Patch"},
    {"title", "LIS Software Patch"},
    {"sub", "PC LIS · Print Compatibility Fix"},
    {"brand", "Halvoran | Safe backup · One-click fix · One-click restore"},
    {"lang", "Language"},
    {"folder", "PC LIS installation folder"},
    {"hint", "Select the main program folder containing LIS.exe"},
    {"browse", "Browse"},
    {"fix", "Apply Fix"},
    {"restore", "Restore"},
    {"idle", "● No PC LIS folder selected"},
    {"selected", "● PC LIS folder selected. You can apply or restore the fix."},
    {"footer", "Halvoran LIS Fontmend  v1.2.0"},
    {"working_fix", "Applying print compatibility fix. Please wait…"},
    {"working_restore", "Restoring original templates. Please wait…"},
    {"needfolder", "Please select the PC LIS main folder first."},
    {"browseTitle", "Select the PC LIS main folder containing LIS.exe"},
    {"confirmFix",
     "Halvoran LIS Fontmend will now apply a print compatibility patch.\n\n"
     "Only report-template font references are adjusted. LIS.exe, core DLLs, clinical calculations, instrument parsing, Reference Range, formulas and test results are never modified.\n\n"
     "Continue?"},
    {"confirmRestore",
     "The original report templates matching the current vendor version will be restored.\n\n"
     "Continue?"},
    {"fixName", "Apply Fix"},
    {"restoreName", "Restore"},
    {"actionFail",
     "%s failed:\n\n"
     "%s"},
    {"badroot", "LIS.exe was not found in the selected folder. Please select the PC LIS main folder."},
    {"badtemplate", "files\\template was not found. This does not appear to be a complete PC LIS folder."},
    {"runningFix", "PC LIS is currently running. Close LIS.exe before applying the fix."},
    {"noTemplate", "No .tpf report templates were found."},
    {"readFail", "Failed to read template %s: %v"},
    {"fixFail", "Failed to patch %s: %v"},
    {"noNeed",
     "The report templates no longer contain Calibri references. No additional fix is required.\r\n\r\n"
     "LIS.exe, core DLLs and clinical data were not modified."},
    {"fixDone",
     "Fix completed.\r\n\r\n"
     "• Calibri references handled in report templates only: %d\r\n"
     "• Versioned backups of the original templates were created\r\n"
     "• LIS.exe, core DLLs, clinical formulas and database contents: NOT modified\r\n\r\n"
     "Keep Windows Update installed and reopen PC LIS to test printing."},
    {"runningRestore", "PC LIS is currently running. Close LIS.exe before restoring."},
    {"restoreMismatch",
     "No backup matches the current vendor core version and current patch state.\n\n"
     "Restore was blocked to prevent an older template from overwriting a newer vendor release."},
    {"restoreDone",
     "Original report templates restored.\r\n\r\n"
     "Backup used: %s\r\n"
     "LIS.exe, core DLLs and clinical data were not modified."},
    {"lockWait", "Another run of this tool is working on this folder. Waiting until it has finished…"},
    {"virtOn",
     "Windows would redirect this program's writes into the VirtualStore (UAC file virtualization is on), "
     "so PC LIS would not see the change. Nothing was changed.\n\n"
     "Run the tool as administrator, or give this user write access to the PC LIS folder."},
    {"virtNote",
     "UAC file virtualization is on for this program: writes into the folder would be redirected into the "
     "VirtualStore, so Apply Fix and Restore refuse to run. Run the tool as administrator."},
    {"virtShadows",
     "Copies in the VirtualStore that an earlier run without administrator rights left (PC LIS does not see "
     "them): %s"},
    {"undoPending",
     "An Apply Fix that did not finish could not be undone yet: %v\n\n"
     "Nothing else was changed. Its backup folder keeps the originals: close any program that may hold the file "
     "(a virus scanner, a backup program) and try again."},
    {"undoIncomplete",
     "%v\n\n"
     "Putting back the templates rewritten before this failure failed too (%v). Still rewritten: %s. Restore or "
     "the next Apply Fix will put them back."},
    {"undoLeftAlone",
     "Not put back, as they changed after an Apply Fix that did not finish, or the backup copy of them is gone or "
     "damaged (they keep what they hold now): %s"},
    {"undoPendingDenied",
     "An Apply Fix that did not finish could not be undone yet: %v\n\n"
     "Nothing else was changed. This user may not read or replace the file named above: run the tool as "
     "administrator, or give this user access to the PC LIS folder and its backup folders, and try again."},
    {"undoPendingUnreadable",
     "An Apply Fix that did not finish could not be undone yet: %v\n\n"
     "Nothing else was changed. The file named above is there but cannot be read (a disk fault or a damaged file "
     "system): have the disk checked and try again. If it stays unreadable, move it out of its folder to a safe "
     "place: a report template whose backup copy is gone keeps the rewrite (it prints with Arial), a report "
     "template that is gone is left so, and the next Restore or Apply Fix settles that run."},
    {"restoreNotBack",
     "The Apply Fix that did not finish was undone (%s), but the original report templates are not all back: %s "
     "still hold the rewrite of an earlier Apply Fix, whose backup (%s) cannot be used: %s.\n\n"
     "Restore was blocked to prevent an older template from overwriting a newer one. The templates that hold the "
     "rewrite print with Arial."},
    {"restoreBlockedTemplate", "%s changed, was removed or cannot be read since that Apply Fix"},
    {"restoreBlockedCopy", "its copy of %s is gone or damaged"},
    // The command line's own texts.
    {"cli_usage",
     "usage: fontmend scan|apply|restore|backups FOLDER [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "       fontmend --help | --version"},
    {"cli_help",
     "Commands:\n"
     "  scan     check the folder, whether this PC has Calibri and Arial, count the\n"
     "           Calibri references and those the rewrite leaves alone (other letter\n"
     "           cases), and say what Apply Fix would do; writes nothing\n"
     "  apply    back up and rewrite the templates (Apply Fix)\n"
     "  restore  copy the original templates back (Restore)\n"
     "  backups  list the backup folders and whether Restore can use each\n"
     "\n"
     "Options:\n"
     "  --lang     the language of the texts: en, zh-CN or zh-TW\n"
     "  --threads  the number of threads that scan, apply and restore work with:\n"
     "             1 to 64 (default: the number of processors, at most 8)\n"
     "  --json     one JSON document on standard output, also when the command\n"
     "             fails or the usage is wrong\n"
     "\n"
     "Exit status: 0 success, 1 the operation failed, 2 wrong usage."},
    {"cli_missingCommand", "missing command: scan, apply, restore or backups"},
    {"cli_unknownCommand", "unknown command '%s': use scan, apply, restore or backups"},
    {"cli_missingFolder", "missing FOLDER: the PC LIS main folder"},
    {"cli_tooMany", "too many arguments"},
    {"cli_unknownOption", "unknown option '%s'"},
    {"cli_langNeedsValue", "--lang needs a language: en, zh-CN or zh-TW"},
    {"cli_unknownLang", "unknown language '%s': use en, zh-CN or zh-TW"},
    {"cli_threadsNeedsValue", "--threads needs a number of threads: a whole number from 1 to 64"},
    {"cli_badThreads", "not a number of threads: '%s': use a whole number from 1 to 64"},
    {"cli_folder", "Folder: %s"},
    {"cli_running", "PC LIS running: %s"},
    {"cli_yes", "yes"},
    {"cli_no", "no"},
    {"cli_fingerprint", "Core fingerprint: %s"},
    {"cli_fonts", "Fonts: Calibri %s, Arial %s"},
    {"cli_fontPresent", "present"},
    {"cli_fontMissing", "missing"},
    {"cli_fontUnknown", "unknown"},
    {"cli_fontSubstitute", "FontSubstitutes maps Calibri to %s"},
    {"cli_templates", "Templates: %d"},
    {"cli_leftAlone", "(%d left alone)"},
    {"cli_references", "Calibri references: %d"},
    {"cli_referencesLeftAlone", "(%d left alone by the rewrite)"},
    {"cli_toReplace", "References the rewrite would replace: %d"},
    {"cli_leftAloneNote",
     "The rewrite replaces exactly \"Calibri Light\", \"Calibri\", \"calibri light\" and \"calibri\".\n"
     "References in other letter cases (such as CALIBRI) stay as they are: every Apply Fix\n"
     "counts them again, makes a new backup and rewrites the templates again."},
    {"cli_wouldRewrite", "Apply Fix would rewrite the templates."},
    {"cli_wouldChangeNothing", "Apply Fix would change nothing."},
    {"cli_wouldStopRead", "Apply Fix would stop at the template that cannot be read."},
    {"cli_wouldStop", "Apply Fix would stop: %s"},
    {"cli_wouldRefuse", "Apply Fix would refuse: %s"},
    {"cli_restoreUses", "(Restore uses this one)"},
    {"cli_restorePassesThrough", "(Restore goes on to the older backup it was made from)"},
    {"cli_copiesNotVerified", "copies not verified: %s"},
    {"cli_noBackups", "No backup folders."},
    {"cli_unfinished", "%d templates still hold its rewrite; Restore or the next Apply Fix puts them back"},
    {"cli_unfinishedRun",
     "An Apply Fix that did not finish is waiting to be undone (%s, %d templates still hold its rewrite): Restore "
     "or the next Apply Fix puts them back first."},
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    {"cli_operationRunning",
     "An Apply Fix or Restore is running on this folder now: what follows can change while it works."},
    {"cli_lisVirtualized",
     "PC LIS: LIS.exe is a 32-bit program whose manifest asks for no execution level, so Windows runs it with "
     "file virtualization for standard users: it reads their VirtualStore copies of the templates first."},
    {"cli_lisNot64", "PC LIS: LIS.exe runs as a 64-bit program (on 64-bit Windows): no file virtualization."},
    {"cli_lisNotLevel",
     "PC LIS: the manifest of LIS.exe asks for the execution level %s: Windows runs it without file "
     "virtualization."},
    {"cli_lisUnknown", "PC LIS: whether Windows runs LIS.exe with file virtualization is unknown: %s"},
    {"cli_notExecutable", "LIS.exe is not a Windows program"},
    {"cli_storeProfile",
     "VirtualStore copies of the templates for %s: %d files, %d naming Calibri, %d differing from the "
     "folder's templates"},
    {"cli_storeDiffers", "(differs from the folder's template)"},
    {"cli_storeUnreadable", "The VirtualStore of %s cannot be read: %v"},
    {"virtNotReached",
     "PC LIS started by %s reads that user's own copies of the templates in the VirtualStore first, and they "
     "still name Calibri: those prints keep Calibri. Apply Fix does not change these copies."},
};

constexpr Entry kSimplifiedChineseTexts[] = {
    {"app", "Halvoran 澜翊生物科技｜LIS 软件补丁"},
    {"title", "LIS 软件补丁"},
    {"sub", "PC LIS · 打印兼容性修复"},
    {"brand", "Halvoran 澜翊生物科技｜安全备份・一键修复・一键还原"},
    {"lang", "语言"},
    {"folder", "PC LIS 安装文件夹"},
    {"hint", "请选择包含 LIS.exe 的主程序文件夹"},
    {"browse", "选择文件夹"},
    {"fix", "修复"},
    {"restore", "还原"},
    {"idle", "● 尚未选择 PC LIS 文件夹"},
    {"selected", "● 已选择 PC LIS 文件夹，可以执行修复或还原。"},
    {"footer", "Halvoran LIS Fontmend  v1.2.0"},
    {"working_fix", "正在应用打印兼容性修复，请稍候…"},
    {"working_restore", "正在还原原始模板，请稍候…"},
    {"needfolder", "请先选择 PC LIS 主文件夹。"},
    {"browseTitle", "请选择包含 LIS.exe 的 PC LIS 主文件夹"},
    {"confirmFix",
     "即将应用 Halvoran LIS 打印兼容性补丁。\n\n"
     "补丁只处理报表模板字体，不修改 LIS.exe、核心 DLL、检验计算、仪器解析、Reference Range、公式或检验结果。\n\n"
     "是否继续？"},
    {"confirmRestore",
     "即将还原与当前原厂版本相符的原始报表模板。\n\n"
     "是否继续？"},
    {"fixName", "修复"},
    {"restoreName", "还原"},
    {"actionFail",
     "%s失败：\n\n"
     "%s"},
    {"badroot", "所选文件夹中找不到 LIS.exe。请选择 PC LIS 主文件夹。"},
    {"badtemplate", "找不到 files\\template，无法确认这是完整的 PC LIS 文件夹。"},
    {"runningFix", "PC LIS 当前正在运行。请先关闭 LIS.exe，再执行修复。"},
    {"noTemplate", "找不到任何 .tpf 报表模板。"},
    {"readFail", "模板读取失败 %s：%v"},
    {"fixFail", "修复 %s 失败：%v"},
    {"noNeed",
     "当前报表模板已没有 Calibri 引用，无需重复应用修复。\r\n\r\n"
     "LIS.exe、核心 DLL 和检验数据均未修改。"},
    {"fixDone",
     "修复完成。\r\n\r\n"
     "• 仅处理报表模板中的 Calibri 字体引用：%d 处\r\n"
     "• 原始模板已建立版本化备份\r\n"
     "• LIS.exe、核心 DLL、检验公式和数据库内容：完全未修改\r\n\r\n"
     "请保留 Windows Update，重新打开 PC LIS 测试打印。"},
    {"runningRestore", "PC LIS 当前正在运行。请先关闭 LIS.exe，再执行还原。"},
    {"restoreMismatch",
     "找不到与当前 LIS 原厂核心版本及现有补丁状态相符的备份。\n\n"
     "为避免将旧版模板覆盖到原厂新版，工具已拒绝还原。"},
    {"restoreDone",
     "已还原原始报表模板。\r\n\r\n"
     "使用备份：%s\r\n"
     "LIS.exe、核心 DLL 和检验数据均未修改。"},
    {"lockWait", "此工具的另一次运行正在处理该文件夹，正在等待其完成…"},
    {"virtOn",
     "Windows 会把本程序的写入重定向到 VirtualStore（UAC 文件虚拟化已开启），PC LIS 将看不到修改。未做任何修改。\n\n"
     "请以管理员身份运行本工具，或为此用户授予 PC LIS 文件夹的写入权限。"},
    {"virtNote",
     "本程序的 UAC 文件虚拟化已开启：对该文件夹的写入会被重定向到 VirtualStore，因此修复和还原将拒绝执行。"
     "请以管理员身份运行本工具。"},
    {"virtShadows", "VirtualStore 中有以前未以管理员身份运行时留下的副本（PC LIS 看不到它们）：%s"},
    {"undoPending",
     "先前一次未完成的“修复”尚无法撤销：%v\n\n"
     "未做其他任何修改。其备份文件夹保留了原始模板：请关闭可能占用该文件的程序（杀毒软件、备份程序）后重试。"},
    {"undoIncomplete",
     "%v\n\n"
     "将此次失败前已改写的模板放回时也失败了（%v）。仍为改写后内容：%s。“还原”或下一次“修复”会将它们放回。"},
    {"undoLeftAlone", "未放回，因为它们在一次未完成的“修复”之后已被更改，或其备份副本已丢失或损坏（保持现有内容）：%s"},
    {"undoPendingDenied",
     "先前一次未完成的“修复”尚无法撤销：%v\n\n"
     "未做其他任何修改。此用户无权读取或替换上述文件：请以管理员身份运行本工具，或为此用户授予 PC LIS "
     "文件夹及其备份文件夹的访问权限，然后重试。"},
    {"undoPendingUnreadable",
     "先前一次未完成的“修复”尚无法撤销：%v\n\n"
     "未做其他任何修改。上述文件存在但无法读取（磁盘故障或文件系统损坏）：请检查磁盘后重试。如果仍无法读取，"
     "请将其移出所在文件夹，存放到安全位置：备份副本不在的报表模板保留改写后的内容（以 Arial 打印），"
     "不在的报表模板保持不变，下一次“还原”或“修复”会了结该次运行。"},
    {"restoreNotBack",
     "未完成的“修复”已撤销（%s），但原始报表模板并未全部还原：%s 仍为先前一次“修复”改写后的内容，"
     "而该次的备份（%s）无法使用：%s。\n\n"
     "为避免旧版模板覆盖新版，工具已拒绝还原。改写后的模板以 Arial 打印。"},
    {"restoreBlockedTemplate", "%s 在该次“修复”之后已被更改、删除或无法读取"},
    {"restoreBlockedCopy", "其中 %s 的副本已丢失或损坏"},
    // The command line's own texts.
    {"cli_usage",
     "用法：fontmend scan|apply|restore|backups 文件夹 [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "      fontmend --help | --version"},
    {"cli_help",
     "命令：\n"
     "  scan     检查文件夹和本机是否有 Calibri 与 Arial 字体，统计 Calibri 引用及修复\n"
     "           保持不变的引用（其他大小写），并说明“修复”会做什么；不写入任何文件\n"
     "  apply    备份并改写报表模板（修复）\n"
     "  restore  将原始报表模板复制回来（还原）\n"
     "  backups  列出备份文件夹，以及“还原”能否使用每个备份\n"
     "\n"
     "选项：\n"
     "  --lang     文字的语言：en、zh-CN 或 zh-TW\n"
     "  --threads  scan、apply 和 restore 使用的线程数：1 到 64（默认为处理器数，最多 8）\n"
     "  --json     在标准输出写出一份 JSON 文档，命令失败或用法错误时也是如此\n"
     "\n"
     "退出代码：0 成功，1 操作失败，2 用法错误。"},
    {"cli_missingCommand", "缺少命令：scan、apply、restore 或 backups"},
    {"cli_unknownCommand", "未知命令“%s”：请使用 scan、apply、restore 或 backups"},
    {"cli_missingFolder", "缺少文件夹：PC LIS 主文件夹"},
    {"cli_tooMany", "参数过多"},
    {"cli_unknownOption", "未知选项“%s”"},
    {"cli_langNeedsValue", "--lang 需要一种语言：en、zh-CN 或 zh-TW"},
    {"cli_unknownLang", "未知语言“%s”：请使用 en、zh-CN 或 zh-TW"},
    {"cli_threadsNeedsValue", "--threads 需要线程数：1 到 64 的整数"},
    {"cli_badThreads", "线程数“%s”无效：请使用 1 到 64 的整数"},
    {"cli_folder", "文件夹：%s"},
    {"cli_running", "PC LIS 正在运行：%s"},
    {"cli_yes", "是"},
    {"cli_no", "否"},
    {"cli_fingerprint", "核心指纹：%s"},
    {"cli_fonts", "字体：Calibri %s，Arial %s"},
    {"cli_fontPresent", "已安装"},
    {"cli_fontMissing", "缺少"},
    {"cli_fontUnknown", "无法判断"},
    {"cli_fontSubstitute", "FontSubstitutes 将 Calibri 对应到 %s"},
    {"cli_templates", "报表模板：%d 个"},
    {"cli_leftAlone", "（%d 处保持不变）"},
    {"cli_references", "Calibri 引用：%d 处"},
    {"cli_referencesLeftAlone", "（其中 %d 处修复时保持不变）"},
    {"cli_toReplace", "修复会替换的引用：%d 处"},
    {"cli_leftAloneNote",
     "修复只替换 \"Calibri Light\"、\"Calibri\"、\"calibri light\" 和 \"calibri\" 这四种写法。\n"
     "其他大小写的引用（例如 CALIBRI）保持不变：每次修复都会再次统计这些引用，\n"
     "建立新的备份并再次改写报表模板。"},
    {"cli_wouldRewrite", "修复会改写报表模板。"},
    {"cli_wouldChangeNothing", "修复不会做任何更改。"},
    {"cli_wouldStopRead", "修复会在无法读取的模板处停止。"},
    {"cli_wouldStop", "修复会停止：%s"},
    {"cli_wouldRefuse", "修复会被拒绝：%s"},
    {"cli_restoreUses", "（还原使用此备份）"},
    {"cli_restorePassesThrough", "（还原会继续找到建立此备份时所依据的较旧备份）"},
    {"cli_copiesNotVerified", "无法核对副本：%s"},
    {"cli_noBackups", "没有备份文件夹。"},
    {"cli_unfinished", "仍有 %d 个模板为其改写后内容；“还原”或下一次“修复”会将它们放回"},
    {"cli_unfinishedRun", "有一次未完成的“修复”等待撤销（%s，仍有 %d 个模板为其改写后内容）：“还原”或下一次“修复”会先将它们放回。"},
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    {"cli_operationRunning", "此文件夹当前正在运行修复或还原：以下内容可能会在其运行期间变化。"},
    {"cli_lisVirtualized",
     "PC LIS：LIS.exe 是 32 位程序，其清单未要求执行级别，因此 Windows 会以文件虚拟化方式为标准用户运行它："
     "它会优先读取这些用户 VirtualStore 中的模板副本。"},
    {"cli_lisNot64", "PC LIS：LIS.exe 以 64 位程序运行（在 64 位 Windows 上）：不使用文件虚拟化。"},
    {"cli_lisNotLevel", "PC LIS：LIS.exe 的清单要求执行级别 %s：Windows 运行它时不使用文件虚拟化。"},
    {"cli_lisUnknown", "PC LIS：无法判断 Windows 是否以文件虚拟化方式运行 LIS.exe：%s"},
    {"cli_notExecutable", "LIS.exe 不是 Windows 程序"},
    {"cli_storeProfile", "%s 的 VirtualStore 模板副本：%d 个文件，%d 个含有 Calibri，%d 个与文件夹中的模板不同"},
    {"cli_storeDiffers", "（与文件夹中的模板不同）"},
    {"cli_storeUnreadable", "无法读取 %s 的 VirtualStore：%v"},
    {"virtNotReached",
     "由 %s 启动的 PC LIS 会优先读取该用户 VirtualStore 中的模板副本，而这些副本仍使用 Calibri："
     "这些打印仍会使用 Calibri。修复不会更改这些副本。"},
};

constexpr Entry kTraditionalChineseTexts[] = {
    {"app", "Halvoran 瀾翊生物科技｜LIS 軟體補丁"},
    {"title", "LIS 軟體補丁"},
    {"sub", "PC LIS · 列印相容性修正"},
    {"brand", "Halvoran 瀾翊生物科技｜安全備份・一鍵修正・一鍵還原"},
    {"lang", "語言"},
    {"folder", "PC LIS 安裝資料夾"},
    {"hint", "請選擇包含 LIS.exe 的主程式資料夾"},
    {"browse", "選擇資料夾"},
    {"fix", "修正"},
    {"restore", "還原"},
    {"idle", "● 尚未選擇 PC LIS 資料夾"},
    {"selected", "● 已選擇 PC LIS 資料夾，可執行修正或還原。"},
    {"footer", "Halvoran LIS Fontmend  v1.2.0"},
    {"working_fix", "正在套用列印相容性修正，請稍候…"},
    {"working_restore", "正在還原原始模板，請稍候…"},
    {"needfolder", "請先選擇 PC LIS 主資料夾。"},
    {"browseTitle", "請選擇包含 LIS.exe 的 PC LIS 主資料夾"},
    {"confirmFix",
     "即將套用 Halvoran LIS 列印相容性補丁。\n\n"
     "補丁只處理報表模板字型，不修改 LIS.exe、核心 DLL、檢驗計算、儀器解析、Reference Range、公式或檢驗結果。\n\n"
     "是否繼續？"},
    {"confirmRestore",
     "即將還原與目前原廠版本相符的原始報表模板。\n\n"
     "是否繼續？"},
    {"fixName", "修正"},
    {"restoreName", "還原"},
    {"actionFail",
     "%s失敗：\n\n"
     "%s"},
    {"badroot", "所選資料夾找不到 LIS.exe。請選擇 PC LIS 主資料夾。"},
    {"badtemplate", "找不到 files\\template，無法確認為完整的 PC LIS 目錄。"},
    {"runningFix", "PC LIS 目前正在執行。請先關閉 LIS.exe，再執行修正。"},
    {"noTemplate", "找不到任何 .tpf 報表模板。"},
    {"readFail", "模板讀取失敗 %s：%v"},
    {"fixFail", "修正 %s 失敗：%v"},
    {"noNeed",
     "目前報表模板已沒有 Calibri 參照，不需要重複套用修正。\r\n\r\n"
     "LIS.exe、核心 DLL 與檢驗資料均未修改。"},
    {"fixDone",
     "修正完成。\r\n\r\n"
     "• 僅處理報表模板中的 Calibri 字型參照：%d 處\r\n"
     "• 原始模板已建立版本化備份\r\n"
     "• LIS.exe、核心 DLL、檢驗公式與資料庫內容：完全未修改\r\n\r\n"
     "請保留 Windows Update，重新開啟 PC LIS 測試列印。"},
    {"runningRestore", "PC LIS 目前正在執行。請先關閉 LIS.exe，再執行還原。"},
    {"restoreMismatch",
     "找不到與目前 LIS 原廠核心版本及現有補丁狀態相符的備份。\n\n"
     "為避免把舊版模板覆蓋到原廠新版，工具已拒絕還原。"},
    {"restoreDone",
     "已還原原始報表模板。\r\n\r\n"
     "使用備份：%s\r\n"
     "LIS.exe、核心 DLL 與檢驗資料均未修改。"},
    {"lockWait", "此工具的另一次執行正在處理這個資料夾，正在等待其完成…"},
    {"virtOn",
     "Windows 會把本程式的寫入重新導向到 VirtualStore（UAC 檔案虛擬化已開啟），PC LIS 將看不到修改。未做任何修改。\n\n"
     "請以系統管理員身分執行本工具，或授予此使用者 PC LIS 資料夾的寫入權限。"},
    {"virtNote",
     "本程式的 UAC 檔案虛擬化已開啟：對這個資料夾的寫入會被重新導向到 VirtualStore，因此修正與還原將拒絕執行。"
     "請以系統管理員身分執行本工具。"},
    {"virtShadows", "VirtualStore 中有先前未以系統管理員身分執行時留下的副本（PC LIS 看不到它們）：%s"},
    {"undoPending",
     "先前一次未完成的「修正」尚無法復原：%v\n\n"
     "未做其他任何修改。其備份資料夾保有原始模板：請關閉可能佔用該檔案的程式（防毒軟體、備份程式）後再試一次。"},
    {"undoIncomplete",
     "%v\n\n"
     "將此次失敗前已改寫的模板放回時也失敗了（%v）。仍為改寫後內容：%s。「還原」或下一次「修正」會將它們放回。"},
    {"undoLeftAlone", "未放回，因為它們在一次未完成的「修正」之後已被更改，或其備份副本已遺失或損毀（維持現有內容）：%s"},
    {"undoPendingDenied",
     "先前一次未完成的「修正」尚無法復原：%v\n\n"
     "未做其他任何修改。此使用者無權讀取或取代上述檔案：請以系統管理員身分執行本工具，或授予此使用者 PC LIS "
     "資料夾及其備份資料夾的存取權限，然後再試一次。"},
    {"undoPendingUnreadable",
     "先前一次未完成的「修正」尚無法復原：%v\n\n"
     "未做其他任何修改。上述檔案存在但無法讀取（磁碟故障或檔案系統損壞）：請檢查磁碟後再試一次。如果仍無法讀取，"
     "請將它移出所在資料夾，存放到安全位置：備份副本不在的報表模板保留改寫後的內容（以 Arial 列印），"
     "不在的報表模板維持原樣，下一次「還原」或「修正」會了結該次執行。"},
    {"restoreNotBack",
     "未完成的「修正」已復原（%s），但原始報表模板並未全部還原：%s 仍為先前一次「修正」改寫後的內容，"
     "而該次的備份（%s）無法使用：%s。\n\n"
     "為避免舊版模板覆蓋新版，工具已拒絕還原。改寫後的模板以 Arial 列印。"},
    {"restoreBlockedTemplate", "%s 在該次「修正」之後已被更改、刪除或無法讀取"},
    {"restoreBlockedCopy", "其中 %s 的副本已遺失或損毀"},
    // The command line's own texts.
    {"cli_usage",
     "用法：fontmend scan|apply|restore|backups 資料夾 [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "      fontmend --help | --version"},
    {"cli_help",
     "命令：\n"
     "  scan     檢查資料夾與本機是否有 Calibri 與 Arial 字型，計算 Calibri 參照及修正\n"
     "           保持不變的參照（其他大小寫），並說明「修正」會做什麼；不寫入任何檔案\n"
     "  apply    備份並改寫報表模板（修正）\n"
     "  restore  將原始報表模板複製回來（還原）\n"
     "  backups  列出備份資料夾，以及「還原」能否使用每個備份\n"
     "\n"
     "選項：\n"
     "  --lang     文字的語言：en、zh-CN 或 zh-TW\n"
     "  --threads  scan、apply 與 restore 使用的執行緒數：1 到 64（預設為處理器數，最多 8）\n"
     "  --json     在標準輸出寫出一份 JSON 文件，命令失敗或用法錯誤時亦然\n"
     "\n"
     "結束代碼：0 成功，1 操作失敗，2 用法錯誤。"},
    {"cli_missingCommand", "缺少命令：scan、apply、restore 或 backups"},
    {"cli_unknownCommand", "未知的命令「%s」：請使用 scan、apply、restore 或 backups"},
    {"cli_missingFolder", "缺少資料夾：PC LIS 主資料夾"},
    {"cli_tooMany", "參數過多"},
    {"cli_unknownOption", "未知的選項「%s」"},
    {"cli_langNeedsValue", "--lang 需要一種語言：en、zh-CN 或 zh-TW"},
    {"cli_unknownLang", "未知的語言「%s」：請使用 en、zh-CN 或 zh-TW"},
    {"cli_threadsNeedsValue", "--threads 需要執行緒數：1 到 64 的整數"},
    {"cli_badThreads", "執行緒數「%s」無效：請使用 1 到 64 的整數"},
    {"cli_folder", "資料夾：%s"},
    {"cli_running", "PC LIS 正在執行：%s"},
    {"cli_yes", "是"},
    {"cli_no", "否"},
    {"cli_fingerprint", "核心指紋：%s"},
    {"cli_fonts", "字型：Calibri %s，Arial %s"},
    {"cli_fontPresent", "已安裝"},
    {"cli_fontMissing", "缺少"},
    {"cli_fontUnknown", "無法判斷"},
    {"cli_fontSubstitute", "FontSubstitutes 將 Calibri 對應到 %s"},
    {"cli_templates", "報表模板：%d 個"},
    {"cli_leftAlone", "（%d 處保持不變）"},
    {"cli_references", "Calibri 參照：%d 處"},
    {"cli_referencesLeftAlone", "（其中 %d 處修正時保持不變）"},
    {"cli_toReplace", "修正會替換的參照：%d 處"},
    {"cli_leftAloneNote",
     "修正只替換 \"Calibri Light\"、\"Calibri\"、\"calibri light\" 與 \"calibri\" 這四種寫法。\n"
     "其他大小寫的參照（例如 CALIBRI）保持不變：每次修正都會再次計算這些參照，\n"
     "建立新的備份並再次改寫報表模板。"},
    {"cli_wouldRewrite", "修正會改寫報表模板。"},
    {"cli_wouldChangeNothing", "修正不會做任何變更。"},
    {"cli_wouldStopRead", "修正會在無法讀取的模板處停止。"},
    {"cli_wouldStop", "修正會停止：%s"},
    {"cli_wouldRefuse", "修正會被拒絕：%s"},
    {"cli_restoreUses", "（還原使用此備份）"},
    {"cli_restorePassesThrough", "（還原會繼續找到建立此備份時所依據的較舊備份）"},
    {"cli_copiesNotVerified", "無法核對副本：%s"},
    {"cli_noBackups", "沒有備份資料夾。"},
    {"cli_unfinished", "仍有 %d 個模板為其改寫後內容；「還原」或下一次「修正」會將它們放回"},
    {"cli_unfinishedRun", "有一次未完成的「修正」等待復原（%s，仍有 %d 個模板為其改寫後內容）：「還原」或下一次「修正」會先將它們放回。"},
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    {"cli_operationRunning", "此資料夾目前正在執行修正或還原：以下內容可能會在其執行期間變更。"},
    {"cli_lisVirtualized",
     "PC LIS：LIS.exe 是 32 位元程式，其資訊清單未要求執行層級，因此 Windows 會以檔案虛擬化方式為標準使用者"
     "執行它：它會優先讀取這些使用者 VirtualStore 中的模板副本。"},
    {"cli_lisNot64", "PC LIS：LIS.exe 以 64 位元程式執行（在 64 位元 Windows 上）：不使用檔案虛擬化。"},
    {"cli_lisNotLevel", "PC LIS：LIS.exe 的資訊清單要求執行層級 %s：Windows 執行它時不使用檔案虛擬化。"},
    {"cli_lisUnknown", "PC LIS：無法判斷 Windows 是否以檔案虛擬化方式執行 LIS.exe：%s"},
    {"cli_notExecutable", "LIS.exe 不是 Windows 程式"},
    {"cli_storeProfile", "%s 的 VirtualStore 模板副本：%d 個檔案，%d 個含有 Calibri，%d 個與資料夾中的模板不同"},
    {"cli_storeDiffers", "（與資料夾中的模板不同）"},
    {"cli_storeUnreadable", "無法讀取 %s 的 VirtualStore：%v"},
    {"virtNotReached",
     "由 %s 啟動的 PC LIS 會優先讀取該使用者 VirtualStore 中的模板副本，而這些副本仍使用 Calibri："
     "這些列印仍會使用 Calibri。修正不會變更這些副本。"},
};
// The placeholders of a text, in order: "%s", "%v" or "%d" as 's', 'v', 'd';
// any other '%' gives '?'.
constexpr std::array<char, 8> placeholders(std::string_view text) {
  std::array<char, 8> found{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool known = kind == 's' || kind == 'v' || kind == 'd';
    if (n < found.size()) found[n++] = known ? kind : '?';
    ++i;
  }
  return found;
}

constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <std::size_t N>
constexpr bool wellFormed(const Entry (&texts)[N]) {
  if (N != kKeys.size()) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view text = texts[i].text;
    if (texts[i].key != kKeys[i] || text.empty()) return false;
    if (isAsciiSpace(text.front()) || isAsciiSpace(text.back())) return false;
    if (placeholders(text) != placeholders(kEnglishTexts[i].text)) return false;
    for (const char kind : placeholders(text))
      if (kind == '?') return false;
  }
  return true;
}

static_assert(wellFormed(kEnglishTexts), "English: keys, order, empty text or placeholders");
static_assert(wellFormed(kSimplifiedChineseTexts), "zh-CN: keys, order, empty text or placeholders");
static_assert(wellFormed(kTraditionalChineseTexts), "zh-TW: keys, order, empty text or placeholders");

constexpr LanguageTable kCatalogue[] = {
    {"en", kEnglishTexts},
    {"zh-CN", kSimplifiedChineseTexts},
    {"zh-TW", kTraditionalChineseTexts},
};

const std::string_view* find(std::span<const Entry> entries, std::string_view key) {
  for (const Entry& entry : entries)
    if (entry.key == key) return &entry.text;
  return nullptr;
}

std::span<const Entry> entriesOf(std::span<const LanguageTable> tables, std::string_view lang) {
  for (const LanguageTable& table : tables)
    if (table.lang == lang) return table.entries;
  return {};
}

}  // namespace

std::span<const LanguageTable> catalogue() { return kCatalogue; }

std::string_view lookup(std::span<const LanguageTable> tables, std::string_view lang,
                        std::string_view key) {
  if (const std::string_view* text = find(entriesOf(tables, lang), key)) return *text;
  if (const std::string_view* text = find(entriesOf(tables, "en"), key)) return *text;
  return {};
}

std::string_view tr(std::string_view key) { return lookup(kCatalogue, currentLang(), key); }

std::string FillArg::render() const {
  if (const auto* text = std::get_if<std::string_view>(&value_)) return std::string(*text);
  return std::to_string(std::get<std::int64_t>(value_));
}

std::string fill(std::string_view text, std::initializer_list<FillArg> args) {
  std::string out;
  out.reserve(text.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool placeholder = text[i] == '%' && i + 1 < text.size() &&
                             (text[i + 1] == 's' || text[i + 1] == 'v' || text[i + 1] == 'd');
    if (placeholder && next != args.end()) {
      out += (next++)->render();
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

Error keyedError(std::string_view key, std::initializer_list<FillArg> args) {
  return Error::withKey(std::string(key), fill(tr(key), args));
}

}  // namespace fm::i18n
