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
import { start } from './app';
import { showWhenFontsLoaded } from './fontsReady';
import { applyStoredTextSize } from './textSize';

applyStoredTextSize();
void showWhenFontsLoaded();
start();
