<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>&lt;p style=&quot;color: rgba(255, 255, 255, 0.4);&quot;&gt;Having trouble?&lt;a style=&quot;color: rgba(255, 255, 255, 0.4);&quot; href=&quot;%1&quot;&gt;Click here to download full package&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p style=&quot;color: rgba(255, 255, 255, 0.4);&quot;&gt;遇到问题？&lt;a style=&quot;color: rgba(255, 255, 255, 0.4);&quot; href=&quot;%1&quot;&gt;点击下载完整安装包&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p style=&quot;color: rgba(255, 255, 255, 0.4);&quot;&gt;I agree to the &lt;a style=&quot;color: rgba(255, 255, 255, 0.4);&quot; href=&quot;%1&quot;&gt;Privacy Policy&lt;/a&gt; and &lt;a style=&quot;color: rgba(255, 255, 255, 0.4);&quot; href=&quot;%2&quot;&gt;Service Agreement&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p style=&quot;color: rgba(255, 255, 255, 0.4);&quot;&gt;我已阅读并同意&lt;a style=&quot;color: rgba(255, 255, 255, 0.4);&quot; href=&quot;%1&quot;&gt;隐私政策&lt;/a&gt;和&lt;a style=&quot;color: rgba(255, 255, 255, 0.4);&quot; href=&quot;%2&quot;&gt;服务协议&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>All users (admin permission required)</source>
        <translation>为所有用户安装（需要管理员权限）</translation>
    </message>
    <message>
        <source>Another installation is already in progress. Please wait for it to finish and then try again.</source>
        <translation>已有安装程序正在运行中，请等待完成后重试。</translation>
    </message>
    <message>
        <source>Invalid command line: the install folder is not a full path.</source>
        <translation>命令行无效：安装目录不是完整路径。</translation>
    </message>
    <message>
        <source>Invalid command line: the workspace folder is not a full path.</source>
        <translation>命令行无效：工作空间目录不是完整路径。</translation>
    </message>
    <message>
        <source>Invalid command line: the flags must be 0 or 1.</source>
        <translation>命令行无效：标志只能为 0 或 1。</translation>
    </message>
    <message>
        <source>A folder name in the path is too long for its disk.</source>
        <translation>路径中的文件夹名称过长，所在磁盘不支持。</translation>
    </message>
    <message>
        <source>The installation lock cannot be used. Run the installer as an administrator, or restart the computer.</source>
        <translation>安装锁不可用，请以管理员身份运行安装程序，或重启计算机后重试。</translation>
    </message>
    <message>
        <source>Can&apos;t change workspace during cover install. Migrate later in Preference.</source>
        <translation>覆盖安装不支持修改工作空间目录，请安装后从偏好设置中迁移。</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Mirova Render</source>
        <translation>Mirova渲染器</translation>
    </message>
    <message>
        <source>Mirova Render Dev</source>
        <translation>Mirova渲染器 Dev</translation>
    </message>
    <message>
        <source>Mirova Render Preview</source>
        <translation>Mirova渲染器 抢鲜版</translation>
    </message>
    <message>
        <source>Mirova Render Test</source>
        <translation>Mirova渲染器 Test</translation>
    </message>
    <message>
        <source>Mirova Render is running, please close it and try again.</source>
        <translation>Mirova渲染器正在运行中，请关闭后重试安装。</translation>
    </message>
    <message>
        <source>Disconnected, Click the button above to retry</source>
        <translation>已断开连接，点击上方按钮重试</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>下载中...</translation>
    </message>
    <message>
        <source>Downloading...%1%, %2%3</source>
        <translation>下载中...%1%, %2%3</translation>
    </message>
    <message>
        <source>Install Folder</source>
        <translation>安装目录</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>开始安装</translation>
    </message>
    <message>
        <source>Installation Complete</source>
        <translation>安装完成</translation>
    </message>
    <message>
        <source>Installation failed</source>
        <translation>安装失败</translation>
    </message>
    <message>
        <source>Some files could not be replaced because they are in use (%1). Close Mirova Render and the programs using them, then retry.</source>
        <translation>部分文件正在使用中，无法替换（%1）。请关闭 Mirova Render 及正在使用这些文件的程序，然后重试。</translation>
    </message>
    <message>
        <source>Windows did not start the installation with administrator rights (error %1). Try again, or install for the current user only.</source>
        <translation>Windows 未能以管理员权限启动安装（错误 %1）。请重试，或选择仅为当前用户安装。</translation>
    </message>
    <message>
        <source>Installing...Please Wait</source>
        <translation>安装中...请稍候</translation>
    </message>
    <message>
        <source>Insufficient permissions.</source>
        <translation>权限不足，请选择其它位置。</translation>
    </message>
    <message>
        <source>Insufficient&#xa0;permissions</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>Not enough space on the disk.</source>
        <translation>磁盘空间不足，请选择其他位置。</translation>
    </message>
    <message>
        <source>Only the current user</source>
        <translation>仅为我安装</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Run Mirova Render</source>
        <translation>运行Mirova渲染器</translation>
    </message>
    <message>
        <source>The file path does not exist.</source>
        <translation>路径不存在，请重新选择。</translation>
    </message>
    <message>
        <source>The file path is too long.</source>
        <translation>文件路径过长，请选择其他位置。</translation>
    </message>
    <message>
        <source>UnknownError</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Unsupported characters.</source>
        <translation>路径包含非法字符，请重新选择。</translation>
    </message>
    <message>
        <source>Workspace Folder</source>
        <translation>工作空间</translation>
    </message>
    <message>
        <source>cant use net disk</source>
        <translation>不能使用网络盘</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Browse install folder</source>
        <translation>浏览安装目录</translation>
    </message>
    <message>
        <source>Browse workspace folder</source>
        <translation>浏览工作空间目录</translation>
    </message>
    <message>
        <source>Installation progress</source>
        <translation>安装进度</translation>
    </message>
    <message>
        <source>%1 is a file, not a folder.</source>
        <translation>%1 是文件，不是文件夹。</translation>
    </message>
    <message>
        <source>Choose a folder, not the root of a drive.</source>
        <translation>请选择一个文件夹，而不是磁盘的根目录。</translation>
    </message>
    <message>
        <source>%1 holds other files. Choose an empty folder, or the folder of an installed Mirova Render.</source>
        <translation>%1 中已有其他文件。请选择空文件夹，或已安装的Mirova渲染器所在的文件夹。</translation>
    </message>
    <message>
        <source>Other accounts can change %1. Choose a folder in Program Files, or install for the current user.</source>
        <translation>其他账户可以更改 %1。请选择 Program Files 中的文件夹，或仅为当前用户安装。</translation>
    </message>
    <message>
        <source>The installation could not be registered (%1).</source>
        <translation>无法注册本次安装（%1）。</translation>
    </message>
    <message>
        <source>Mirova Render was not started with administrator rights. Start it from the Start menu or the desktop shortcut.</source>
        <translation>Mirova渲染器未以管理员权限启动。请从开始菜单或桌面快捷方式启动。</translation>
    </message>
</context>
<context>
    <name>SilentInstall</name>
    <message>
        <source>The release service refused to name a package (code %1).</source>
        <translation>发布服务拒绝提供安装包（代码 %1）。</translation>
    </message>
    <message>
        <source>The release service did not answer with a package.</source>
        <translation>发布服务未返回安装包。</translation>
    </message>
    <message>
        <source>The release service named a package that cannot be downloaded.</source>
        <translation>发布服务提供的安装包无法下载。</translation>
    </message>
    <message>
        <source>The package file in the Downloads folder cannot be written.</source>
        <translation>无法写入“下载”文件夹中的安装包文件。</translation>
    </message>
    <message>
        <source>The download of the package failed.</source>
        <translation>安装包下载失败。</translation>
    </message>
    <message>
        <source>The download of the package ended incomplete.</source>
        <translation>安装包下载不完整。</translation>
    </message>
    <message>
        <source>The downloaded package could not be named in the Downloads folder.</source>
        <translation>无法在“下载”文件夹中重命名已下载的安装包。</translation>
    </message>
    <message>
        <source>The downloaded package does not match its MD5 checksum.</source>
        <translation>已下载的安装包与其 MD5 校验值不符。</translation>
    </message>
    <message>
        <source>The install folder cannot be created or written.</source>
        <translation>无法创建或写入安装目录。</translation>
    </message>
    <message>
        <source>The installer&apos;s private folder for unpacking could not be created.</source>
        <translation>无法创建安装程序用于解压的专用文件夹。</translation>
    </message>
    <message>
        <source>7-Zip could not be started.</source>
        <translation>无法启动 7-Zip。</translation>
    </message>
    <message>
        <source>The download holds no package to install.</source>
        <translation>下载内容中没有可安装的安装包。</translation>
    </message>
    <message>
        <source>The package could not be extracted (7-Zip exit code %1).</source>
        <translation>安装包解压失败（7-Zip 退出代码 %1）。</translation>
    </message>
    <message>
        <source>7-Zip crashed while extracting the package.</source>
        <translation>7-Zip 在解压安装包时崩溃。</translation>
    </message>
    <message>
        <source>Files of the installation are in use (%1): close Mirova Render and the programs using them, then install again.</source>
        <translation>现有安装中的部分文件正在使用中（%1）：请关闭Mirova渲染器及正在使用这些文件的程序，然后重新安装。</translation>
    </message>
    <message>
        <source>The configuration or the web extensions could not be written.</source>
        <translation>无法写入配置或网页扩展。</translation>
    </message>
    <message>
        <source>The installation ended unexpectedly (%1).</source>
        <translation>安装意外终止（%1）。</translation>
    </message>
    <message>
        <source>Log file: %1</source>
        <translation>日志文件：%1</translation>
    </message>
    <message>
        <source>The terms are not accepted: add --accept-terms to accept the Privacy Policy and the Service Agreement (--help names them).</source>
        <translation>未接受条款：请添加 --accept-terms 以接受隐私政策和服务协议（--help 会列出其链接）。</translation>
    </message>
    <message>
        <source>--all-users needs administrator rights: run the installer as an administrator.</source>
        <translation>--all-users 需要管理员权限：请以管理员身份运行安装程序。</translation>
    </message>
    <message>
        <source>The installation ended unexpectedly.</source>
        <translation>安装意外终止。</translation>
    </message>
    <message>
        <source>Installing Mirova Render for %1 into %2, workspace %3</source>
        <translation>正在为%1安装Mirova渲染器，安装目录 %2，工作空间 %3</translation>
    </message>
    <message>
        <source>the current user</source>
        <translation>当前用户</translation>
    </message>
    <message>
        <source>all users</source>
        <translation>所有用户</translation>
    </message>
    <message>
        <source>The installation in place keeps its workspace %1; --workspace is not used.</source>
        <translation>现有安装保留其工作空间 %1，已忽略 --workspace。</translation>
    </message>
    <message>
        <source>Insufficient permissions: this account cannot write the install folder; run the installer as an administrator or choose another folder.</source>
        <translation>权限不足：当前账户无法写入安装目录，请以管理员身份运行安装程序，或选择其他目录。</translation>
    </message>
    <message>
        <source>Install folder %1: %2</source>
        <translation>安装目录 %1：%2</translation>
    </message>
    <message>
        <source>Workspace folder %1: %2</source>
        <translation>工作空间目录 %1：%2</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>下载中</translation>
    </message>
    <message>
        <source>Installing the Python runtime</source>
        <translation>正在安装 Python 运行环境</translation>
    </message>
    <message>
        <source>Extracting</source>
        <translation>解压中</translation>
    </message>
    <message>
        <source>The download is slow; the installation goes on.</source>
        <translation>下载速度较慢，安装将继续进行。</translation>
    </message>
    <message>
        <source>The installation was handed to another process.</source>
        <translation>安装已转交给另一个进程。</translation>
    </message>
    <message>
        <source>Installation complete.</source>
        <translation>安装完成。</translation>
    </message>
    <message>
        <source>Preparing the install folder</source>
        <translation>正在准备安装目录</translation>
    </message>
    <message>
        <source>Downloading the package</source>
        <translation>正在下载安装包</translation>
    </message>
    <message>
        <source>Taking the package beside the installer: %1</source>
        <translation>使用安装程序所在目录中的安装包：%1</translation>
    </message>
    <message>
        <source>Extracting the package</source>
        <translation>正在解压安装包</translation>
    </message>
    <message>
        <source>Registering</source>
        <translation>正在注册</translation>
    </message>
    <message>
        <source>Cleaning up</source>
        <translation>正在清理</translation>
    </message>
    <message>
        <source>Unexpected argument: %1</source>
        <translation>意外的参数：%1</translation>
    </message>
    <message>
        <source>Unknown option: %1</source>
        <translation>未知选项：%1</translation>
    </message>
    <message>
        <source>Option given twice: %1</source>
        <translation>选项重复：%1</translation>
    </message>
    <message>
        <source>Option takes no value: %1</source>
        <translation>该选项不接受值：%1</translation>
    </message>
    <message>
        <source>Option needs a folder: %1</source>
        <translation>该选项需要指定目录：%1</translation>
    </message>
    <message>
        <source>The options need --silent (or --help).</source>
        <translation>这些选项需要与 --silent（或 --help）一起使用。</translation>
    </message>
    <message>
        <source>Usage: %1 --silent --accept-terms [--all-users] [--install-dir FOLDER] [--workspace FOLDER]
Installs Mirova Render without a window and ends with an exit code (0: installed).
  --silent            no window and no question; progress on standard output, a refusal
                      or failure as one line on standard error
  --accept-terms      accepts the Privacy Policy and the Service Agreement (required):
                        %2
                        %3
  --all-users         installs for all users (needs administrator rights already)
  --install-dir DIR   the install folder itself (default: the scope&apos;s folder)
  --workspace DIR     the workspace folder (default: as the window proposes)
  --help              this text
</source>
        <translation>用法：%1 --silent --accept-terms [--all-users] [--install-dir FOLDER] [--workspace FOLDER]
无窗口安装Mirova渲染器，结束时返回退出代码（0：安装成功）。
  --silent            不显示窗口，不提出任何询问；进度输出到标准输出，
                      拒绝或失败信息以一行输出到标准错误
  --accept-terms      接受隐私政策和服务协议（必需）：
                        %2
                        %3
  --all-users         为所有用户安装（须已具有管理员权限）
  --install-dir DIR   安装目录本身（默认：安装范围对应的目录）
  --workspace DIR     工作空间目录（默认：与安装窗口的建议相同）
  --help              显示此帮助
</translation>
    </message>
</context>
</TS>
