import './styles/fonts.css';
import './styles/base.css';
import './styles/auth.css';
import './styles/shell.css';
import './styles/customers.css';
import './styles/detail.css';
import './styles/dialogs.css';
import { start } from './app';

start();
