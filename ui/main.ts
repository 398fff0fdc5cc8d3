import './styles/fonts.css';
import './styles/base.css';
import './styles/auth.css';
import './styles/shell.css';
import './styles/customers.css';
import './styles/detail.css';
import './styles/dialogs.css';
import './styles/report.css';
import './styles/settings.css';
import './styles/trash.css';
import './styles/extras.css';
import './styles/focus.css';
import './styles/phone.css';
import { start } from './app';
import { showWhenFontsLoaded } from './fontsReady';
import { installKeyboardInset } from './keyboardInset';
import { applyStoredTextSize } from './textSize';
import { startWebApp } from './web/register';

applyStoredTextSize();
void showWhenFontsLoaded();
start();
installKeyboardInset();
// Only the page tarvela-server serves has a service worker; the desktop build leaves it out.
if (import.meta.env.MODE === 'web') startWebApp();
