import "./styles/index.css";
import { startApp } from "./app/startup";

void startApp();
