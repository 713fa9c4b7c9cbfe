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
</context>
</TS>
